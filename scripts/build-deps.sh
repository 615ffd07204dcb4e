#!/usr/bin/env bash
# Cross-builds the engine's third-party libraries (and GoogleTest) as static
# libraries for one or both MinGW triplets, from Debian's source packages at
# pinned versions. Results go to a cache outside the source tree, keyed by the
# versions and the triplet, and are reused when present.
#
#   scripts/build-deps.sh [i686-w64-mingw32] [x86_64-w64-mingw32]
#
# Prints the prefix of each triplet on its last lines ("<triplet>=<prefix>").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=deps-versions.sh
. "$here/deps-versions.sh"

triplets=("$@")
[ "${#triplets[@]}" -gt 0 ] || triplets=(i686-w64-mingw32 x86_64-w64-mingw32)

jobs=$(nproc)
src_root="$QUARN_DEPS_CACHE/src-$QUARN_DEPS_KEY"
mkdir -p "$src_root"

log() { printf '[deps] %s\n' "$*" >&2; }

fetch_sources() {
    local stamp="$src_root/.fetched"
    [ -f "$stamp" ] && return 0
    log "fetching source packages into $src_root"
    (
        cd "$src_root"
        for entry in "${QUARN_DEPS_SOURCES[@]}"; do
            pkg=${entry%%=*}
            if [ ! -d "$src_root/$pkg" ]; then
                apt-get source -qq --download-only "$entry" >/dev/null 2>&1 || apt-get source --download-only "$entry"
                dsc=$(ls "${pkg}"_*.dsc | head -n 1)
                rm -rf "$pkg.partial"
                dpkg-source -x "$dsc" "$pkg.partial" >"$pkg.extract.log" 2>&1 || { cat "$pkg.extract.log" >&2; exit 1; }
                mv "$pkg.partial" "$pkg"
            fi
        done
    )
    touch "$stamp"
}

# One configure-make-install per library; each runs in a fresh copy of the source
# so that both triplets can build at the same time.
build_one() {
    local triplet=$1 prefix=$2 pkg=$3
    local work="$prefix.work/$pkg"
    local stamp="$prefix/.built-$pkg"
    [ -f "$stamp" ] && return 0
    rm -rf "$work"; mkdir -p "$work"
    cp -a "$src_root/$pkg/." "$work/"
    local cc="$triplet-gcc-posix" cxx="$triplet-g++-posix"
    local ac_env=(CC="$cc" CXX="$cxx" AR="$triplet-ar" RANLIB="$triplet-ranlib"
                  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=
                  CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib")
    local ac_flags=(--host="$triplet" --prefix="$prefix" --disable-shared --enable-static)
    local cm_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release
                    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/toolchain-$triplet.cmake"
                    -DQUARN_DEPS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
                    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW)
    log "$triplet: $pkg"
    (
        cd "$work"
        case $pkg in
        zlib)
            CC="$cc" AR="$triplet-ar" RANLIB="$triplet-ranlib" CHOST="$triplet" CFLAGS="-O2" \
                ./configure --static --prefix="$prefix"
            make -j"$jobs" libz.a
            make install-libs install-headers 2>/dev/null || {
                mkdir -p "$prefix/lib" "$prefix/include"
                cp libz.a "$prefix/lib/"; cp zlib.h zconf.h "$prefix/include/"
            }
            ;;
        libpng1.6)
            cmake -S . -B build "${cm_flags[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
                -DPNG_EXECUTABLES=OFF -Dld-version-script=OFF \
                -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
            cmake --build build -j"$jobs"; cmake --install build
            ;;
        libjpeg-turbo)
            cmake -S . -B build "${cm_flags[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_JPEG8=ON \
                -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
            cmake --build build -j"$jobs"; cmake --install build
            ;;
        tiff)
            cmake -S . -B build "${cm_flags[@]}" -DBUILD_SHARED_LIBS=OFF \
                -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
                -Dtiff-opengl=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dold-jpeg=OFF -Djpeg12=OFF \
                -Dpixarlog=OFF -Dlibdeflate=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
                -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
                -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
            cmake --build build -j"$jobs"; cmake --install build
            ;;
        libogg)
            env "${ac_env[@]}" ./configure "${ac_flags[@]}"
            make -j"$jobs"; make install
            ;;
        libvorbis)
            env "${ac_env[@]}" ./configure "${ac_flags[@]}" --with-ogg="$prefix" --disable-docs \
                --disable-examples --disable-oggtest
            make -j"$jobs"; make install
            ;;
        libtheora)
            env "${ac_env[@]}" ./configure "${ac_flags[@]}" --with-ogg="$prefix" --disable-examples \
                --disable-oggtest --disable-vorbistest --disable-sdltest --disable-spec --disable-doc
            sed -i 's/^SUBDIRS = .*/SUBDIRS = lib include/' Makefile
            make -j"$jobs"; make install
            ;;
        opus)
            env "${ac_env[@]}" CFLAGS="-O2 -D_FORTIFY_SOURCE=0" ./configure "${ac_flags[@]}" \
                --disable-doc --disable-extra-programs --disable-stack-protector
            make -j"$jobs"; make install
            ;;
        opusfile)
            env "${ac_env[@]}" ./configure "${ac_flags[@]}" --disable-http --disable-examples --disable-doc
            make -j"$jobs"; make install
            ;;
        googletest)
            cmake -S . -B build "${cm_flags[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
                -Dgtest_disable_pthreads=OFF
            cmake --build build -j"$jobs"; cmake --install build
            ;;
        pixman)
            env "${ac_env[@]}" ./configure "${ac_flags[@]}" --disable-gtk --disable-libpng --disable-openmp
            make -j"$jobs" -C pixman; make -C pixman install
            ;;
        esac
    ) >"$prefix.logs/$pkg.log" 2>&1 || { log "$triplet: $pkg FAILED, see $prefix.logs/$pkg.log"; tail -n 30 "$prefix.logs/$pkg.log" >&2; return 1; }
    rm -rf "$work"
    touch "$stamp"
}

build_triplet() {
    local triplet=$1
    local prefix="$QUARN_DEPS_CACHE/$QUARN_DEPS_KEY/$triplet"
    if [ -f "$prefix/.complete" ]; then return 0; fi
    mkdir -p "$prefix" "$prefix.logs" "$prefix.work"
    local pkg
    for pkg in zlib libpng1.6 libjpeg-turbo tiff libogg libvorbis libtheora opus opusfile googletest; do
        build_one "$triplet" "$prefix" "$pkg"
    done
    rm -rf "$prefix.work"
    touch "$prefix/.complete"
}

missing=0
for t in "${triplets[@]}"; do
    [ -f "$QUARN_DEPS_CACHE/$QUARN_DEPS_KEY/$t/.complete" ] || missing=1
done
if [ "$missing" = 1 ]; then
    fetch_sources
    # googletest comes from the installed Debian package's source tree.
    if [ ! -d "$src_root/googletest" ]; then cp -a /usr/src/googletest "$src_root/googletest"; fi
    pids=()
    for t in "${triplets[@]}"; do
        build_triplet "$t" &
        pids+=($!)
    done
    rc=0
    for p in "${pids[@]}"; do wait "$p" || rc=1; done
    [ "$rc" = 0 ] || { log "dependency build failed"; exit 1; }
fi

# The benchmark's reference library (pixman): fetched and built once per
# prefix under its own stamp and lock. Debian's packaging diff for this
# version is not on the mirror, so the source is its orig tarball.
fetch_bench_sources() {
    local entry pkg version
    for entry in "${QUARN_BENCH_DEPS_SOURCES[@]}"; do
        pkg=${entry%%=*}
        version=${entry#*=}
        [ -d "$src_root/$pkg" ] && continue
        (
            cd "$src_root"
            apt-get source -qq --download-only "$entry" >/dev/null 2>&1 || true
            orig=$(ls "${pkg}_${version%-*}".orig.tar.* 2>/dev/null | head -n 1)
            [ -n "$orig" ] || { log "no source for $entry"; exit 1; }
            rm -rf "$pkg.partial"; mkdir "$pkg.partial"
            tar xf "$orig" -C "$pkg.partial" --strip-components=1
            mv "$pkg.partial" "$pkg"
        )
    done
}

build_bench_refs() {
    local triplet=$1
    local prefix="$QUARN_DEPS_CACHE/$QUARN_DEPS_KEY/$triplet"
    [ -f "$prefix/.built-pixman" ] && return 0
    mkdir -p "$prefix.logs" "$prefix.work"
    build_one "$triplet" "$prefix" pixman
}

(
    flock 9
    need=0
    for t in "${triplets[@]}"; do
        [ -f "$QUARN_DEPS_CACHE/$QUARN_DEPS_KEY/$t/.built-pixman" ] || need=1
    done
    if [ "$need" = 1 ]; then
        fetch_bench_sources
        for t in "${triplets[@]}"; do build_bench_refs "$t" || log "$t: pixman not built; the benchmark runs without it"; done
    fi
) 9>"$QUARN_DEPS_CACHE/.bench-deps.lock"
for t in "${triplets[@]}"; do
    echo "$t=$QUARN_DEPS_CACHE/$QUARN_DEPS_KEY/$t"
done

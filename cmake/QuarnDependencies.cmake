# Imported targets for the cross-built third-party libraries. Every library is
# a static archive under QUARN_DEPS_PREFIX; nothing links a DLL.
if(NOT QUARN_DEPS_PREFIX)
    message(FATAL_ERROR "QUARN_DEPS_PREFIX is not set: run scripts/build-deps.sh first")
endif()

function(quarn_import name lib)
    set(path ${QUARN_DEPS_PREFIX}/lib/${lib})
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "missing ${path}: run scripts/build-deps.sh")
    endif()
    add_library(Quarn::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(Quarn::${name} PROPERTIES
        IMPORTED_LOCATION ${path}
        INTERFACE_INCLUDE_DIRECTORIES ${QUARN_DEPS_PREFIX}/include)
    if(ARGN)
        set_property(TARGET Quarn::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
    endif()
endfunction()

quarn_import(zlib     libz.a)
quarn_import(png      libpng16.a Quarn::zlib)
quarn_import(jpeg     libjpeg.a)
quarn_import(tiff     libtiff.a Quarn::jpeg Quarn::zlib)
quarn_import(ogg      libogg.a)
quarn_import(vorbis   libvorbis.a Quarn::ogg)
quarn_import(vorbisfile libvorbisfile.a Quarn::vorbis)
quarn_import(vorbisenc  libvorbisenc.a Quarn::vorbis)
quarn_import(theora   libtheora.a Quarn::ogg)
quarn_import(opus     libopus.a)
quarn_import(opusfile libopusfile.a Quarn::opus Quarn::ogg)
set_property(TARGET Quarn::opusfile APPEND PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES ${QUARN_DEPS_PREFIX}/include/opus)

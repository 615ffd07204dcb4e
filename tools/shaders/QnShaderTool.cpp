// The shader tool: reads a listing that shadergen.py writes, turns every
// shader into byte code with the system shader compiler ("d3dcompiler_47.dll",
// taken by name since no header declares its functions): shader assembly
// (the Direct3D 9 profiles) through D3DAssemble, HLSL (the "_4_0" profiles
// of Direct3D 11) through D3DCompile with fixed flags; stores the byte code
// in its blob (an archive of named files made with
// the project's archive writer, or a positional pack), and writes the C++
// source that carries the listing's blobs in the engine: each compressed
// with the archive LZ and packed as binary text, in writable arrays, since
// the engine converts the text back to bytes in place. The compiler gives
// the same bytes for the same text on every run, so the output depends on
// the listing alone; the time the step took goes to standard output.
// The HLSL compiles run on one thread per processor (each shader is compiled
// on its own, and the results are placed in listing order, so the output
// does not depend on the number of threads); the assembler runs on one
// thread at a time.
//
//   QnShaderTool <listing> <output.cpp>
//
// The build runs the x86_64 tool under Wine (tools/shaders/CMakeLists.txt).
// Exit code 0 on success, 1 on a failure (with a message on stderr), 2 on
// unusable arguments.

#include "QnArchiveWriter.h"
#include "QnDxbc.h"

#include <d3dcommon.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// D3DAssemble(source, size, name, defines, include, flags, code, errors).
using Blob = ID3DBlob;
using AssembleFunction = HRESULT(WINAPI *)(const void *, SIZE_T, const char *, const D3D_SHADER_MACRO *, ID3DInclude *,
                                           UINT, Blob **, Blob **);
// D3DCompile(source, size, name, defines, include, entry, target, flags1, flags2, code, errors).
using CompileFunction = HRESULT(WINAPI *)(const void *, SIZE_T, const char *, const D3D_SHADER_MACRO *, ID3DInclude *,
                                          const char *, const char *, UINT, UINT, Blob **, Blob **);
// D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_ENABLE_STRICTNESS.
constexpr UINT COMPILE_FLAGS = (1u << 15) | (1u << 11);

struct Compiler {
    AssembleFunction assemble;
    CompileFunction compile;
};

// The assembler keeps its parser state in the library; messages of failed
// shaders are printed whole.
std::mutex assemblerLock;
std::mutex messageLock;

struct Shader {
    std::string key;       // file name, or pack index
    std::string profile;
    std::string text;
};

struct StoredBlob {
    std::string symbol;
    int entries = -1;      // -1: an archive
    std::vector<Shader> shaders;
};

// HLSL targets; ":discard" after one marks an alpha-tested pixel shader
// whose kill output becomes the discard (QnDxbc.h).
constexpr char DISCARD_SUFFIX[] = ":discard";
std::string Target(const std::string &profile)
{
    const size_t colon = profile.find(':');
    return colon == std::string::npos ? profile : profile.substr(0, colon);
}
bool IsHlslProfile(const std::string &profile) { return Target(profile) == "vs_4_0" || Target(profile) == "ps_4_0"; }

// Checks the compiler's container checksum against the tool's own (the
// rewrite must sign its result the same way), then rewrites when asked.
bool FinishHlsl(const Shader &shader, std::vector<unsigned char> &code)
{
    uint32_t checksum[4];
    QnTools::DxbcChecksum(code, checksum);
    if (code.size() < 20 || std::memcmp(checksum, code.data() + 4, 16) != 0) {
        const std::lock_guard<std::mutex> hold(messageLock);
        std::fprintf(stderr, "%s: the compiler's checksum is not the one computed here\n", shader.key.c_str());
        return false;
    }
    if (shader.profile.size() <= Target(shader.profile).size()) return true;
    std::string error;
    if (shader.profile.substr(Target(shader.profile).size()) != DISCARD_SUFFIX ||
        !QnTools::DxbcMakeDiscard(code, &error)) {
        const std::lock_guard<std::mutex> hold(messageLock);
        std::fprintf(stderr, "%s (%s): %s\n", shader.key.c_str(), shader.profile.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool ReadListing(const wchar_t *path, std::vector<StoredBlob> &blobs)
{
    FILE *f = _wfopen(path, L"rb");
    if (f == nullptr) return false;
    char line[4096];
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        char a[512], b[512];
        int n = 0;
        if (std::sscanf(s.c_str(), "@blob %511s archive", a) == 1 && s.find(" pack ") == std::string::npos) {
            blobs.push_back({a, -1, {}});
        } else if (std::sscanf(s.c_str(), "@blob %511s pack %d", a, &n) == 2 && n > 0) {
            blobs.push_back({a, n, {}});
        } else if (std::sscanf(s.c_str(), "@shader %511s %511s", a, b) == 2 && !blobs.empty()) {
            blobs.back().shaders.push_back({a, b, {}});
        } else if (!s.empty() && s[0] != '@' && !blobs.empty() && !blobs.back().shaders.empty()) {
            blobs.back().shaders.back().text += s + "\n";
        } else {
            std::fprintf(stderr, "unreadable listing line: %s\n", s.c_str());
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    return true;
}

bool Translate(const Compiler &compiler, const Shader &shader, std::vector<unsigned char> &code)
{
    Blob *result = nullptr, *errors = nullptr;
    HRESULT hr;
    if (IsHlslProfile(shader.profile)) {
        hr = compiler.compile(shader.text.data(), shader.text.size(), shader.key.c_str(), nullptr, nullptr, "main",
                              Target(shader.profile).c_str(), COMPILE_FLAGS, 0, &result, &errors);
    } else {
        const std::lock_guard<std::mutex> hold(assemblerLock);
        hr = compiler.assemble(shader.text.data(), shader.text.size(), shader.key.c_str(), nullptr, nullptr, 0,
                               &result, &errors);
    }
    if (FAILED(hr) || result == nullptr) {
        const std::lock_guard<std::mutex> hold(messageLock);
        std::fprintf(stderr, "%s (%s) does not translate (0x%08lX):\n%.*s\n%s", shader.key.c_str(),
                     shader.profile.c_str(), static_cast<unsigned long>(hr),
                     errors != nullptr ? static_cast<int>(errors->GetBufferSize()) : 0,
                     errors != nullptr ? static_cast<const char *>(errors->GetBufferPointer()) : "",
                     shader.text.c_str());
        if (errors != nullptr) errors->Release();
        if (result != nullptr) result->Release();
        return false;
    }
    const auto *bytes = static_cast<const unsigned char *>(result->GetBufferPointer());
    code.assign(bytes, bytes + result->GetBufferSize());
    result->Release();
    if (errors != nullptr) errors->Release();
    return !IsHlslProfile(shader.profile) || FinishHlsl(shader, code);
}

// The image of one blob: an archive of the shaders by name (uncompressed
// inside, since the whole blob is compressed), or a positional pack:
// little-endian 16-bit sizes for every entry, then the code in index order.
// Every shader of every blob translated, in listing order; false when any
// fails (each failure prints its message).
bool TranslateAll(const Compiler &compiler, const std::vector<const Shader *> &shaders,
                  std::vector<std::vector<unsigned char>> &codes)
{
    codes.assign(shaders.size(), {});
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i = next++; i < shaders.size(); i = next++)
            if (!Translate(compiler, *shaders[i], codes[i])) failed = true;
    };
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t threads = std::min<size_t>(std::max<DWORD>(system.dwNumberOfProcessors, 1), 16);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers) helper.join();
    return !failed;
}

bool BuildImage(const StoredBlob &blob, std::vector<unsigned char> *codes, std::vector<unsigned char> &image)
{
    QnTools::ArchiveNode root;
    root.folder = true;
    std::vector<std::vector<unsigned char>> entries(blob.entries > 0 ? static_cast<size_t>(blob.entries) : 0);
    for (const Shader &shader : blob.shaders) {
        std::vector<unsigned char> code = std::move(*codes++);
        if (blob.entries < 0) {
            QnTools::ArchiveNode file;
            file.name.assign(shader.key.begin(), shader.key.end());
            file.data = std::move(code);
            root.children.push_back(std::move(file));
            continue;
        }
        const long index = std::strtol(shader.key.c_str(), nullptr, 10);
        if (index < 0 || index >= blob.entries || code.size() > 0xFFFF) {
            std::fprintf(stderr, "%s: entry %s is out of the pack or too large\n", blob.symbol.c_str(),
                         shader.key.c_str());
            return false;
        }
        entries[static_cast<size_t>(index)] = std::move(code);
    }
    if (blob.entries < 0) {
        // Fixed times: the same shaders give the same archive.
        QnTools::SetTreeTimes(root, FILETIME{});
        QnTools::ArchiveOptions options;
        image = QnTools::BuildArchive(root, options);
        return !image.empty();
    }
    image.clear();
    for (const auto &code : entries) {
        image.push_back(static_cast<unsigned char>(code.size()));
        image.push_back(static_cast<unsigned char>(code.size() >> 8));
    }
    for (const auto &code : entries) image.insert(image.end(), code.begin(), code.end());
    return true;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: QnShaderTool <listing> <output.cpp>\n");
        return 2;
    }
    std::vector<StoredBlob> blobs;
    if (!ReadListing(argv[1], blobs)) {
        std::fprintf(stderr, "cannot read the listing %ls\n", argv[1]);
        return 1;
    }
    HMODULE library = LoadLibraryW(L"d3dcompiler_47.dll");
    Compiler compiler = {};
    if (library != nullptr) {
        compiler.assemble =
            reinterpret_cast<AssembleFunction>(reinterpret_cast<void *>(GetProcAddress(library, "D3DAssemble")));
        compiler.compile =
            reinterpret_cast<CompileFunction>(reinterpret_cast<void *>(GetProcAddress(library, "D3DCompile")));
    }
    if (compiler.assemble == nullptr || compiler.compile == nullptr) {
        std::fprintf(stderr, "d3dcompiler_47.dll with D3DAssemble and D3DCompile is not available\n");
        return 1;
    }
    LARGE_INTEGER frequency, started, finished;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    std::vector<const Shader *> shaders;
    for (const StoredBlob &blob : blobs)
        for (const Shader &shader : blob.shaders) shaders.push_back(&shader);
    std::vector<std::vector<unsigned char>> codes;
    if (!TranslateAll(compiler, shaders, codes)) return 1;
    std::vector<unsigned char> *code = codes.data();
    std::string source = "// Generated by QnShaderTool from tools/shaders: built-in shaders of the engine's\n"
                         "// back ends, blobs in the archive LZ packed as binary text.\n\n"
                         "namespace Quarn {\n\n";
    for (const StoredBlob &blob : blobs) {
        std::vector<unsigned char> image;
        if (!BuildImage(blob, code, image)) return 1;
        code += blob.shaders.size();
        const std::string definition = QnTools::PackedBlobDefinition(image, blob.symbol, true);
        if (definition.empty()) return 1;
        source += definition + "\n";
    }
    source += "} // namespace Quarn\n";
    FILE *f = _wfopen(argv[2], L"wb");
    bool written = f != nullptr && std::fwrite(source.data(), 1, source.size(), f) == source.size();
    if (f != nullptr && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "cannot write %ls\n", argv[2]);
        return 1;
    }
    QueryPerformanceCounter(&finished);
    std::printf("QnShaderTool: %zu shaders translated and packed in %.0f ms\n", shaders.size(),
                static_cast<double>(finished.QuadPart - started.QuadPart) * 1000.0 /
                    static_cast<double>(frequency.QuadPart));
    return 0;
}

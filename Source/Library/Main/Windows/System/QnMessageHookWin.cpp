// The message-hook module that keeps system keys in the game: the engine
// carries the module (built by the project for the engine's own bitness) as
// packed binary text around an archive LZ block, writes it to the temporary
// folder the first time a program switches the hook on, loads it while the
// window is active and hands it the window through its one export,
// SetMSGHookDll. Programs switch it with SetUseMessageHook; activation
// changes load and unload it; the end unloads it and deletes the copy. Old
// systems (version code below 0x104) are told that a screen saver runs
// instead.

#include "File/QnArchive_Codec.h"
#include "Base/QnCharWide.h"
#include "Base/QnMemory.h"
#include "System/QnWindow.h"

#include <cstring>
#include <cwchar>

extern const char MessageHookModulePacked[];

namespace Quarn {

namespace {

constexpr wchar_t MODULE_FILE_NAME[] = L"qqnn_MesHoooooook.dll";
constexpr char MODULE_EXPORT[] = "SetMSGHookDll";

bool BeforeHookSystems() { return WindowState.osVersionCode < 0x104; }

void TellScreenSaverRunning(int running)
{
    BOOL previous = FALSE;
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, static_cast<UINT>(running), &previous, 0);
}

// The module's file in the temporary folder; false when the folder's path
// cannot be had or the name does not fit.
bool TemporaryModulePath(wchar_t (&path)[HOOK_MODULE_PATH_UNITS])
{
    const DWORD length = GetTempPathW(HOOK_MODULE_PATH_UNITS, path);
    if (length == 0 || length >= HOOK_MODULE_PATH_UNITS) return false;
    size_t at = length;
    if (path[at - 1] != L'\\') path[at++] = L'\\';
    const size_t nameUnits = sizeof MODULE_FILE_NAME / sizeof(wchar_t);
    if (at + nameUnits > HOOK_MODULE_PATH_UNITS) return false;
    std::memcpy(path + at, MODULE_FILE_NAME, sizeof MODULE_FILE_NAME);
    return true;
}

// Writes the module's bytes to the temporary folder as a new file, after
// removing what an earlier run may have left there.
int WriteModuleCopy()
{
    WindowStateRecord &w = WindowState;
    wchar_t path[HOOK_MODULE_PATH_UNITS];
    if (!TemporaryModulePath(path)) return -1;
    void *bytes = nullptr;
    const int size = DecodeMessageHookModule(&bytes);
    if (size <= 0) return -1;
    DeleteFileW(path);
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        QN_FREE(bytes);
        return -1;
    }
    DWORD written = 0;
    const BOOL wrote = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
    QN_FREE(bytes);
    if (!wrote || written != static_cast<DWORD>(size)) {
        DeleteFileW(path);
        return -1;
    }
    std::memcpy(w.hookModulePath, path, sizeof path);
    w.hookModuleWritten = 1;
    return 0;
}

void DeleteModuleCopy()
{
    WindowStateRecord &w = WindowState;
    if (!w.hookModuleWritten) return;
    DeleteFileW(w.hookModulePath);
    w.hookModuleWritten = 0;
}

// Loads the module once and sets its hook; a module that does not load or
// lacks the export leaves the hook off without a word.
void LoadModule()
{
    WindowStateRecord &w = WindowState;
    if (w.hookModule == nullptr) {
        w.hookModule = LoadLibraryW(w.hookModulePath);
        if (w.hookModule == nullptr) return;
        w.hookFunction = reinterpret_cast<MessageHookModuleFunction>(
            reinterpret_cast<void *>(GetProcAddress(w.hookModule, MODULE_EXPORT)));
        if (w.hookFunction == nullptr) {
            FreeLibrary(w.hookModule);
            w.hookModule = nullptr;
            return;
        }
    }
    w.hookFunction(w.mainWindow, w.hookData, 1);
}

void UnloadModule()
{
    WindowStateRecord &w = WindowState;
    if (w.hookModule == nullptr) return;
    if (w.hookFunction != nullptr) w.hookFunction(w.mainWindow, w.hookData, 0);
    FreeLibrary(w.hookModule);
    w.hookModule = nullptr;
    w.hookFunction = nullptr;
    w.hookData[0] = 0;
}

} // namespace

int DecodeMessageHookModule(void **bytes)
{
    *bytes = nullptr;
    const int packedSize = DecodeBinaryText(MessageHookModulePacked, nullptr);
    if (packedSize <= 0) return -1;
    void *block = QN_ALLOC(static_cast<size_t>(packedSize));
    if (block == nullptr) return -1;
    int size = -1;
    if (DecodeBinaryText(MessageHookModulePacked, block) == packedSize) {
        size = DecodeArchiveLz(block, nullptr);
        void *module = size > 0 ? QN_ALLOC(static_cast<size_t>(size)) : nullptr;
        if (module != nullptr &&
            DecodeArchiveLzBounded(block, static_cast<size_t>(packedSize), module, static_cast<size_t>(size)) == size) {
            *bytes = module;
        } else {
            if (module != nullptr) QN_FREE(module);
            size = -1;
        }
    }
    QN_FREE(block);
    return size;
}

int SetUseMessageHook(int flag, const wchar_t *path)
{
    WindowStateRecord &w = WindowState;
    if (flag == w.hookInUse) return 0;
    if (flag == 1) {
        if (path != nullptr) {
            const size_t length = wcslen(path);
            if (length >= HOOK_MODULE_PATH_UNITS) return -1;
            // A copy written earlier is no longer the one in use.
            DeleteModuleCopy();
            std::memcpy(w.hookModulePath, path, (length + 1) * sizeof(wchar_t));
        } else if (!w.hookModuleWritten && WriteModuleCopy() != 0) {
            return -1;
        }
    }
    if (BeforeHookSystems()) TellScreenSaverRunning(w.active && flag);
    else if (flag == 1) LoadModule();
    else UnloadModule();
    w.hookInUse = flag;
    return 0;
}

int SetUseMessageHookA(int flag, const char *path)
{
    wchar_t buffer[PATH_BUFFER_UNITS];
    return SetUseMessageHook(flag, PathToWide(path, buffer, sizeof buffer));
}

int IsMessageHookModuleInUse() { return WindowState.hookInUse; }

int UpdateMessageHookOnActivation(int active)
{
    WindowStateRecord &w = WindowState;
    if (BeforeHookSystems()) TellScreenSaverRunning(active);
    else if (active) LoadModule();
    else UnloadModule();
    w.hookData[1] = 1;
    return 0;
}

int UnloadMessageHookModule()
{
    UnloadModule();
    DeleteModuleCopy();
    WindowState.hookInUse = 0;
    return 0;
}

} // namespace Quarn

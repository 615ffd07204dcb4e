// Joypad devices without hardware: small stand-ins for the DirectInput
// object, device and effect interfaces and for XInput's get/set-state
// functions record every call the back end makes, so that pad set-up, the
// force-feedback effects, vibration through both kinds of pad, silencing
// while inactive, release order, names, GUIDs and the keyboard flush are
// checked call by call.

#define DIRECTINPUT_VERSION 0x0800

#include "System/QnInput.h"
#include "QnLogCapture.h"
#include "System/QnWindow.h"
#include "Quarn.h"

#include <gtest/gtest.h>

#include <dinput.h>
#include <xinput.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace Quarn;

namespace {

// Every call of interest, in order, as text ("device.Acquire", ...).
std::vector<std::string> Calls;

// Searches the whole call log, so it answers whether the call happened at all, not where or how
// often.
bool Called(const std::string &call)
{
    for (const std::string &c : Calls)
        if (c == call) return true;
    return false;
}

// Gives the position of the first matching call, or -1 when there is none; the release test uses 0
// and the last index to check that a call came first or last.
int IndexOf(const std::string &call)
{
    for (size_t i = 0; i < Calls.size(); ++i)
        if (Calls[i] == call) return static_cast<int>(i);
    return -1;
}

// An effect object that writes its name plus the method into the call log for SetParameters,
// Start, Stop, Unload and Release; everything else answers E_NOTIMPL. AddRef and Release free
// nothing, because the effects live inside a FakeDevice and the back end only ever holds borrowed
// pointers to them.
class FakeEffect : public IDirectInputEffect {
public:
    explicit FakeEffect(std::string name) : name_(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        Calls.push_back(name_ + ".Release");
        return 0;
    }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEffectGuid(LPGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParameters(LPDIEFFECT, DWORD) override { return E_NOTIMPL; }
    // Logs the magnitude only when the type-specific block is exactly one LONG, the size of
    // DICONSTANTFORCE; any other block logs -1. For example, magnitude 5000 sent with DIEP_START
    // is logged as "constant.SetParameters(5000, start)".
    HRESULT STDMETHODCALLTYPE SetParameters(LPCDIEFFECT effect, DWORD flags) override
    {
        LONG value = -1;
        // The copy is 4 bytes because a LONG is 4 bytes on Windows, which the size check above
        // also ensures.
        if (effect->cbTypeSpecificParams == sizeof value) std::memcpy(&value, effect->lpvTypeSpecificParams, 4);
        Calls.push_back(name_ + ".SetParameters(" + std::to_string(value) +
                        ((flags & DIEP_START) ? ", start)" : ")"));
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override
    {
        Calls.push_back(name_ + ".Start");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override
    {
        Calls.push_back(name_ + ".Stop");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEffectStatus(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Download() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unload() override
    {
        Calls.push_back(name_ + ".Unload");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }

private:
    std::string name_;
};

// What a fake device answers; the effects it hands out are named "sine" and
// "constant" after the effect asked for.
struct DeviceScript {
    const wchar_t *instanceName = L"Test Pad";
    const wchar_t *productName = L"Test Pad Product";
    // GetJoypadGuids is expected to hand back this Data1, 0x11111111, as the instance GUID.
    GUID instance = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The product GUID's Data1, 0x44444444, is checked the same way.
    GUID product = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};
    // CreateEffect still records the request before it fails, so the tests can see what was asked
    // for.
    bool effectsFail = false;
    // Every SetProperty call fails before anything is recorded, so neither ranges nor dead zones
    // are counted.
    bool propertiesFail = false;
    // Once the list runs out, GetDeviceData fails with DIERR_NOTACQUIRED, which ends any read
    // loop.
    std::vector<DWORD> bufferedCounts;   // keyboard data reads, in order
};

// A device that logs acquire, unacquire, release, event and cooperative-level calls. It keeps
// properties and effect requests in public fields so a test can inspect exactly what set-up asked
// for.
class FakeDevice : public IDirectInputDevice8W {
public:
    // The two effects are named here, and those names become the prefixes of every effect call in
    // the log.
    explicit FakeDevice(DeviceScript script) : script_(std::move(script)), sine_("sine"), constant_("constant") {}
    // Shallow copies of each DIEFFECT header. Their pointers refer to the caller's temporaries, so
    // the tests read only the scalar fields such as dwFlags, dwDuration, dwGain and cAxes.
    std::vector<DIEFFECT> effectsAsked;
    std::vector<GUID> effectTypes;
    std::vector<std::pair<DWORD, DWORD>> deadZones;   // offset, value
    // Counts successful DIPROP_RANGE sets; one pad is expected to make six of them.
    int ranges = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        Calls.push_back("device.Release");
        return 0;
    }
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        if (script_.propertiesFail) return DIERR_UNSUPPORTED;
        // The predefined property IDs in dinput.h are small integers cast to GUID references, so
        // they are told apart by address; comparing their contents would read through those casts.
        if (&property == &DIPROP_DEADZONE)
            deadZones.emplace_back(header->dwObj, reinterpret_cast<const DIPROPDWORD *>(header)->dwData);
        if (&property == &DIPROP_RANGE) ++ranges;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Acquire() override
    {
        Calls.push_back("device.Acquire");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Unacquire() override
    {
        Calls.push_back("device.Unacquire");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD, LPVOID) override { return E_NOTIMPL; }
    // Each call consumes the next scripted count. For example, the script {5, 5, 3} answers three
    // reads and fails on the fourth.
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD count, DWORD) override
    {
        Calls.push_back("device.GetDeviceData");
        if (reads_ >= script_.bufferedCounts.size()) return DIERR_NOTACQUIRED;
        *count = script_.bufferedCounts[reads_++];
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override { return DI_OK; }
    // A null event and a real one are logged as different calls, so a test can tell notification
    // being set apart from it being cleared.
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override
    {
        Calls.push_back(event != nullptr ? "device.SetEventNotification" : "device.SetEventNotification(null)");
        return DI_OK;
    }
    // The level flags are logged as a decimal number, so any comparison has to use that form.
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override
    {
        Calls.push_back("device.SetCooperativeLevel(" + std::to_string(level) + ")");
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
    // Fills in only the two GUIDs and the two names; the script's names must fit the structure's
    // fixed arrays.
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW info) override
    {
        info->guidInstance = script_.instance;
        info->guidProduct = script_.product;
        wcscpy(info->tszInstanceName, script_.instanceName);
        wcscpy(info->tszProductName, script_.productName);
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    // GUID_Sine receives the sine effect and every other type receives the constant one. The
    // request is recorded even when the script makes the call fail.
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID type, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT *out,
                                           LPUNKNOWN) override
    {
        effectsAsked.push_back(*effect);
        effectTypes.push_back(type);
        if (script_.effectsFail) return DIERR_UNSUPPORTED;
        *out = IsEqualGUID(type, GUID_Sine) ? &sine_ : &constant_;
        // The parameter blocks are read while the call lasts.
        if (IsEqualGUID(type, GUID_Sine)) {
            periodic_ = *static_cast<const DIPERIODIC *>(effect->lpvTypeSpecificParams);
            // A sine request must carry an envelope, since it is dereferenced without a check.
            envelope_ = *effect->lpEnvelope;
        } else {
            constantForce_ = *static_cast<const DICONSTANTFORCE *>(effect->lpvTypeSpecificParams);
        }
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    // DI_NOEFFECT is the success code DirectInput returns when a device needs no polling.
    HRESULT STDMETHODCALLTYPE Poll() override { return DI_NOEFFECT; }
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }

    // Copies of the last parameter blocks for each effect type; they stay zero if that type was
    // never created.
    DIPERIODIC periodic_ = {};
    DIENVELOPE envelope_ = {};
    DICONSTANTFORCE constantForce_ = {};

private:
    DeviceScript script_;
    FakeEffect sine_, constant_;
    // The index of the next scripted count for GetDeviceData.
    size_t reads_ = 0;
};

// Enumerates the given devices as game controllers.
class FakeDirectInput : public IDirectInput8W {
public:
    // A device's position in this list is its identity: enumeration writes the index into Data1,
    // and CreateDevice reads it back.
    std::vector<FakeDevice *> devices;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    // Frees nothing, because the fixture owns this object.
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    // Maps the GUID back to a list index through Data1. For example, the second enumerated device
    // has Data1 = 1 and gets devices[1]; an index past the end fails with DIERR_DEVICENOTREG.
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8W *out, LPUNKNOWN) override
    {
        const size_t index = instance.Data1;
        if (index >= devices.size()) return DIERR_DEVICENOTREG;
        *out = devices[index];
        return DI_OK;
    }
    // Ignores the type and flags filters and reports every device in list order. Only dwSize and
    // Data1 are set, and enumeration ends early if the callback returns DIENUM_STOP.
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKW callback, LPVOID context, DWORD) override
    {
        for (size_t i = 0; i < devices.size(); ++i) {
            DIDEVICEINSTANCEW instance = {};
            instance.dwSize = sizeof instance;
            instance.guidInstance.Data1 = static_cast<unsigned long>(i);
            if (callback(&instance, context) == DIENUM_STOP) break;
        }
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindDevice(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID,
                                                     DWORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD,
                                               LPVOID) override
    {
        return E_NOTIMPL;
    }
};

// XInput: user 0 is connected when asked; set-state calls are recorded.
bool XInputUserConnected = false;
// The left and right speeds of each set-state call, in the order they were sent.
std::vector<std::pair<WORD, WORD>> SentSpeeds;

// The state is zeroed whatever the answer. Only user 0 is ever connected, and only while the flag
// is set.
DWORD WINAPI FakeXInputGetState(DWORD user, XINPUT_STATE *state)
{
    std::memset(state, 0, sizeof *state);
    return user == 0 && XInputUserConnected ? ERROR_SUCCESS : ERROR_DEVICE_NOT_CONNECTED;
}

// Ignores the user index and always succeeds, so every send made by the back end is recorded.
DWORD WINAPI FakeXInputSetState(DWORD, XINPUT_VIBRATION *speeds)
{
    SentSpeeds.emplace_back(speeds->wLeftMotorSpeed, speeds->wRightMotorSpeed);
    return ERROR_SUCCESS;
}

// The input record as start-up leaves it, with the fakes in place of the
// system's objects; the active window counts as active. The previous record
// comes back at the end.
struct FakeDevices : testing::Test {
    // Holds the record as it was before the test; TearDown copies it back.
    std::unique_ptr<InputStateRecord> saved = std::make_unique<InputStateRecord>();
    int32_t savedActive = 0;
    FakeDirectInput directInput;
    // The devices outlive the pads that point at them (released in TearDown).
    std::deque<FakeDevice> devices;

    // A deque keeps references to earlier elements valid when new ones are added, so both the
    // returned reference and the pointer held by directInput stay good as more devices are added.
    FakeDevice &AddDevice(DeviceScript script = {})
    {
        devices.emplace_back(std::move(script));
        directInput.devices.push_back(&devices.back());
        return devices.back();
    }

    // Saves the live state first, then zeroes the record and sets the fields that differ from
    // zero. A primary device, id or index of -1 means none is chosen. The module handle is the
    // test executable's own, and the two function pointers go to the fakes above.
    void SetUp() override
    {
        *saved = InputState;
        savedActive = WindowState.active;
        std::memset(static_cast<void *>(&InputState), 0, sizeof InputState);
        InputState.initialised = 1;
        InputState.primaryDevice = InputState.primaryId = InputState.primaryIndex = -1;
        InputState.directInput = &directInput;
        InputState.xinputModule = reinterpret_cast<HMODULE>(GetModuleHandleW(nullptr));
        InputState.xinputGetState = &FakeXInputGetState;
        InputState.xinputSetState = &FakeXInputSetState;
        // The key mapping is written again because the zeroing above cleared it.
        WriteDefaultKeyMapping();
        WindowState.active = 1;
        Calls.clear();
        SentSpeeds.clear();
        // The shared logs and the connection flag are globals, so they are reset for every test.
        XInputUserConnected = false;
    }
    // Pads are released while the fake devices they point at still exist, since the deque member
    // is destroyed only after TearDown. The saved record is restored only afterwards.
    void TearDown() override
    {
        ReleaseJoypads();
        InputState = *saved;
        WindowState.active = savedActive;
    }
};

// The power runs from 0 to 1000 and is scaled to XInput's 16-bit speed. For example, 1000 gives
// 0xFFFF and 500 gives 65535 × 500 / 1000 = 32767.5, stored as 0x7FFF. An unchanged request sends
// nothing.
TEST_F(FakeDevices, XInputMotorsSendScaledSpeedsOnlyOnChangeAndFallSilentWhileInactive)
{
    XInputUserConnected = true;
    ASSERT_EQ(SetupJoypads(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(IsJoypadXInput(1), 1);

    EXPECT_EQ(StartJoypadVibration(1, 1000, -1, 0), 0);
    ASSERT_EQ(SentSpeeds.size(), 1u);
    EXPECT_EQ(SentSpeeds[0], std::make_pair(WORD(0xFFFF), WORD(0)));
    ApplyJoypadVibration();
    EXPECT_EQ(SentSpeeds.size(), 1u) << "sent again without a change";
    EXPECT_EQ(StartJoypadVibration(1, 500, -1, 0), 0);
    ASSERT_EQ(SentSpeeds.size(), 2u);
    EXPECT_EQ(SentSpeeds[1].first, 0x7FFF);

    // Two applies while inactive must produce one zero send. The applied fields drop to 0, but the
    // playing request is kept so it can resume.
    WindowState.active = 0;
    ApplyJoypadVibration();
    ApplyJoypadVibration();
    ASSERT_EQ(SentSpeeds.size(), 3u) << "the inactive window silences once";
    EXPECT_EQ(SentSpeeds[2], std::make_pair(WORD(0), WORD(0)));
    const PADMOTOR &motor = InputState.pads[0].motors[0];
    EXPECT_EQ(motor.appliedPower, 0);
    EXPECT_EQ(motor.appliedPlaying, 0);
    EXPECT_EQ(motor.playing, 1) << "the request survives";

    // When the window is active again, the kept request is sent once more.
    WindowState.active = 1;
    ApplyJoypadVibration();
    ASSERT_EQ(SentSpeeds.size(), 4u);
    EXPECT_EQ(SentSpeeds[3].first, 0x7FFF);
}

// The DirectInput device whose names match the XInput pad's fixed name is skipped, so the pads are
// the XInput pad (1) and the plain device (2).
TEST_F(FakeDevices, XInputPadsComeFirstTheirTwinIsSkippedAndTheyCarryTheFixedName)
{
    XInputUserConnected = true;
    DeviceScript twin;
    twin.instanceName = twin.productName = L"Controller (XBOX 360 For Windows)";
    AddDevice(twin);
    AddDevice();
    ASSERT_EQ(SetupJoypads(), 0);
    ASSERT_EQ(GetJoypadCount(), 2) << "the DirectInput twin of the XInput pad was added";
    EXPECT_EQ(IsJoypadXInput(1), 1);
    EXPECT_EQ(IsJoypadXInput(2), 0);

    wchar_t instance[JOYPAD_NAME_UNITS], product[JOYPAD_NAME_UNITS];
    ASSERT_EQ(GetJoypadNameW(1, instance, product), 0);
    EXPECT_STREQ(instance, L"Controller (XBOX 360 For Windows)");
    EXPECT_STREQ(product, L"Controller (XBOX 360 For Windows)");
    char narrow[JOYPAD_NAME_UNITS];
    ASSERT_EQ(GetJoypadName(2, narrow, nullptr), 0);
    EXPECT_STREQ(narrow, "Test Pad");
    // There are only two pads, so pad 3 is refused with -1.
    EXPECT_EQ(GetJoypadNameW(3, instance, product), -1);

    GUID a = {}, b = {};
    // The GUID call numbers pads from 0, unlike the name calls: 0 is the XInput pad, 1 is the
    // DirectInput pad, and 2 and -1 are out of range.
    EXPECT_EQ(GetJoypadGuids(0, &a, &b), -1) << "an XInput pad has no DirectInput device";
    ASSERT_EQ(GetJoypadGuids(1, &a, &b), 0);
    EXPECT_EQ(a.Data1, 0x11111111u);
    EXPECT_EQ(b.Data1, 0x44444444u);
    EXPECT_EQ(GetJoypadGuids(2, &a, &b), -1);
    EXPECT_EQ(GetJoypadGuids(-1, &a, &b), -1);
}

// DIEFFECT times are in microseconds, so the sine has a 1.5 s period, a 0.5 s attack and a 1 s
// fade. A gain or magnitude of 10000 is DirectInput's nominal maximum.
TEST_F(FakeDevices, ADirectInputPadGetsRangesDeadZonesAndTwoEffectsThatFollowItsMotors)
{
    FakeDevice &device = AddDevice();
    ASSERT_EQ(SetupJoypads(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(device.ranges, 6);
    ASSERT_EQ(device.deadZones.size(), 6u);
    for (const auto &zone : device.deadZones) EXPECT_EQ(zone.second, 3499u);

    ASSERT_EQ(device.effectTypes.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(device.effectTypes[0], GUID_Sine));
    EXPECT_EQ(device.effectsAsked[0].dwFlags, DWORD(DIEFF_OBJECTOFFSETS | DIEFF_POLAR));
    EXPECT_EQ(device.periodic_.dwPeriod, 1500000u);
    EXPECT_EQ(device.envelope_.dwAttackTime, 500000u);
    EXPECT_EQ(device.envelope_.dwFadeTime, 1000000u);
    EXPECT_TRUE(IsEqualGUID(device.effectTypes[1], GUID_ConstantForce));
    EXPECT_EQ(device.effectsAsked[1].dwFlags, DWORD(DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN));
    EXPECT_EQ(device.constantForce_.lMagnitude, 10000);
    for (const DIEFFECT &e : device.effectsAsked) {
        EXPECT_EQ(e.dwDuration, INFINITE);
        EXPECT_EQ(e.dwGain, 10000u);
        EXPECT_EQ(e.cAxes, 2u);
    }
    const PADSTATE *pad = &InputState.pads[0];
    EXPECT_EQ(IsMotorUsable(pad, 0), 1);
    EXPECT_EQ(IsMotorUsable(pad, 1), 1);

    // Start, change, repeat, stop: each transition's calls.
    const struct {
        // A power of 1000 becomes magnitude 10000, so 300 is sent as 3000.
        int power;   // 0..1000; negative: stop
        std::vector<std::string> calls;
    } steps[] = {
        {1000, {"constant.SetParameters(10000)", "constant.Start"}},
        {500, {"constant.SetParameters(5000, start)"}},
        {500, {}},
        {-1, {"constant.Stop", "constant.SetParameters(0)"}},
        {300, {"constant.SetParameters(3000)", "constant.Start"}},
    };
    // The log is cleared before each step, so a step is compared only with its own calls. A change
    // while playing is a single SetParameters with start, and a repeated power makes no calls.
    for (const auto &step : steps) {
        Calls.clear();
        if (step.power >= 0) EXPECT_EQ(StartJoypadVibration(1, step.power, -1, 0), 0);
        else EXPECT_EQ(StopJoypadVibration(1, 0), 0);
        EXPECT_EQ(Calls, step.calls) << "power " << step.power;
    }

    // Inactive: stopped and set to 0 once; active again: started again.
    WindowState.active = 0;
    Calls.clear();
    ApplyJoypadVibration();
    ApplyJoypadVibration();
    EXPECT_EQ(Calls, (std::vector<std::string>{"constant.Stop", "constant.SetParameters(0)"}));
    WindowState.active = 1;
    Calls.clear();
    ApplyJoypadVibration();
    EXPECT_EQ(Calls, (std::vector<std::string>{"constant.SetParameters(3000)", "constant.Start"}));

    // Release: the device is unacquired first and released last.
    Calls.clear();
    ASSERT_EQ(ReleaseJoypads(), 0);
    EXPECT_EQ(IndexOf("device.Unacquire"), 0);
    EXPECT_TRUE(Called("constant.Unload"));
    EXPECT_TRUE(Called("sine.Release"));
    EXPECT_EQ(IndexOf("device.Release"), static_cast<int>(Calls.size()) - 1);
    EXPECT_EQ(GetJoypadCount(), 0);
}

// Set-up still yields one pad when every property and effect call fails; each failure is logged,
// and both motors are reported unusable.
TEST_F(FakeDevices, FailingPropertiesAndEffectsLeaveAUsablePadWithoutThem)
{
    DeviceScript script;
    script.effectsFail = true;
    script.propertiesFail = true;
    AddDevice(script);
    QnTest::LogCapture log;
    ASSERT_EQ(SetupJoypads(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    const std::wstring text = log.joined();
    EXPECT_NE(text.find(L"周期的エフェクトの作成に失敗しました。"), std::wstring::npos);
    EXPECT_NE(text.find(L"ジョイパッドデバイスのＸ軸関係の設定に失敗しました"), std::wstring::npos);
    EXPECT_NE(text.find(L"ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました"), std::wstring::npos);
    EXPECT_EQ(IsMotorUsable(&InputState.pads[0], 0), 0);
    EXPECT_EQ(IsMotorUsable(&InputState.pads[0], 1), 0);
    Calls.clear();
    // Vibration is still accepted with 0, but with no usable motor it reaches no effect.
    EXPECT_EQ(StartJoypadVibration(1, 1000, -1, -1), 0);
    EXPECT_TRUE(Calls.empty());

    // With vibration off no effect is asked for at all.
    directInput.devices.clear();
    FakeDevice &quiet = AddDevice();
    SetUseJoypadVibration(0);
    ASSERT_EQ(SetupJoypads(), 0);
    EXPECT_TRUE(quiet.effectTypes.empty());
    // Vibration is switched back on before the test ends.
    SetUseJoypadVibration(1);
}

// Only XInput pad 1 exists. Motors 0, 1 and -1 are accepted, 2 and -2 are refused, and pads 0 and
// 2 are refused whatever the motor.
TEST_F(FakeDevices, StalePadsAndBadMotorsAreRefused)
{
    XInputUserConnected = true;
    ASSERT_EQ(SetupJoypads(), 0);
    const struct {
        int pad, motor;
        int start, stop;
    } cases[] = {
        {1, 0, 0, 0}, {1, -1, 0, 0}, {1, 1, 0, 0}, {1, 2, -1, -1}, {1, -2, -1, -1}, {2, 0, -1, -1}, {0, 0, -1, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StartJoypadVibration(c.pad, 500, 100, c.motor), c.start) << c.pad << "/" << c.motor;
        EXPECT_EQ(StopJoypadVibration(c.pad, c.motor), c.stop) << c.pad << "/" << c.motor;
    }
}

TEST_F(FakeDevices, KeyboardFlushReadsFiveAtATimeAndExclusiveModeIsStoredWithoutADevice)
{
    // With no keyboard device, exclusive mode is only stored, and the flush succeeds without
    // reading anything.
    EXPECT_EQ(SetKeyboardExclusive(1), 0);
    EXPECT_EQ(InputState.settings.exclusiveKeyboard, 1);
    EXPECT_EQ(FlushKeyboardBuffer(), 0);

    DeviceScript script;
    script.bufferedCounts = {5, 5, 3, 5};
    // The keyboard is a local object, so the pointer to it is cleared before it goes out of scope.
    FakeDevice keyboard(script);
    InputState.keyboardDevice = &keyboard;
    EXPECT_EQ(FlushKeyboardBuffer(), 0);
    // Exactly three reads, answered 5, 5 and 3: the flush stops after the read that returned fewer
    // than five, so the fourth scripted count is never used.
    EXPECT_EQ(Calls, (std::vector<std::string>(3, "device.GetDeviceData")));
    InputState.keyboardDevice = nullptr;
}

} // namespace

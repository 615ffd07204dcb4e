// Transcoding: the engine's TranscodeText against the system's
// MultiByteToWideChar / WideCharToMultiByte on the same 1 MiB of text, for
// Shift-JIS and UTF-8 to and from UTF-16 (game-like Japanese text) and for
// code page 1252 to UTF-16 (Western text).

#include "QnBench.h"
#include "Quarn.h"

#include <string>
#include <vector>

namespace {

// Game-like text: kanji, kana, half-width katakana, ASCII and punctuation.
constexpr wchar_t JAPANESE[] =
    L"霧山奇譚_体験版　鈴鳴工房 Presents\r\n"
    L"山の奥深く、霧に包まれた村がある。旅人はそこで古い社を見つけた。\r\n"
    L"「この先へ進むには、鍵が三つ必要だ」と老人は言った。ｺﾝﾃｨﾆｭｰ? (Y/N)\r\n"
    L"ステージ１：霧の森　ＨＰ 100／100　ＭＰ 25／40　所持金 1,280G\r\n";

// Western text with the letters and signs code page 1252 adds to ASCII.
constexpr wchar_t WESTERN[] =
    L"Über den Wolken: Élodie öffnet die Tür – „Wer da?“ – und sieht nur Nebel.\r\n"
    L"Le garçon répondit : « Où est la clé ? » Señor Muñoz paid 12,50 € for the crêpes.\r\n"
    L"Options: Full screen [×], Sound 80 %, Difficulty … Normal; press Enter to continue.\r\n";

// Whole repeats of the sample in the code page, then whole characters up to
// 1 MiB.
std::string MultiByteText(const wchar_t *sample, UINT codePage, Quarn::TextEncoding encoding)
{
    std::string bytes(WideCharToMultiByte(codePage, 0, sample, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(codePage, 0, sample, -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.pop_back();
    const size_t size = 1 << 20;
    std::string text;
    while (text.size() + bytes.size() <= size) text += bytes;
    for (size_t i = 0; text.size() < size;) {
        const int length = Quarn::CharByteLength(bytes.data() + i, encoding);
        if (text.size() + length > size) break;
        text.append(bytes, i, length);
        i += length;
    }
    return text;
}

std::wstring WideText(const std::string &text, UINT codePage)
{
    std::wstring wide(text.size() + 1, L'\0');
    const int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return wide;
}

// Figures are MB/s of source text.
template <class Engine, class System>
void Compare(const QnBench::Options &options, const char *name, const char *systemName, size_t sourceBytes,
             Engine &&engine, System &&system)
{
    const int repeats = options.quick ? 1 : 16;
    const int passes = options.quick ? 2 : 7;
    double bestEngine = 1e300, bestSystem = 1e300;
    // Alternate so both sides see the same state of the machine.
    for (int round = 0; round < 2; ++round) {
        const double e = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i) engine();
        });
        const double s = QnBench::BestOf(passes, [&] {
            for (int i = 0; i < repeats; ++i) system();
        });
        if (e < bestEngine) bestEngine = e;
        if (s < bestSystem) bestSystem = s;
    }
    const double megabytes = static_cast<double>(sourceBytes) * repeats / 1e6;
    QnBench::PrintCompared(name, megabytes / bestEngine, systemName, megabytes / bestSystem, "MB/s");
}

// One multi-byte code page against UTF-16, both directions.
void CompareWithWide(const QnBench::Options &options, const std::string &text, UINT codePage,
                     Quarn::TextEncoding encoding, const char *toWide, const char *fromWide)
{
    const std::wstring wide = WideText(text, codePage);
    std::vector<wchar_t> wideOut(wide.size() + 1);
    std::vector<char> narrowOut(text.size() + 1);
    const int wideBytes = static_cast<int>(wideOut.size() * sizeof(wchar_t));
    const int narrowBytes = static_cast<int>(narrowOut.size());
    Compare(
        options, toWide, "MultiByteToWideChar", text.size(),
        [&] { Quarn::TranscodeText(text.c_str(), encoding, wideOut.data(), wideBytes, Quarn::ENCODING_UTF16LE); },
        [&] {
            MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()) + 1, wideOut.data(),
                                static_cast<int>(wideOut.size()));
        });
    if (fromWide == nullptr) return;
    Compare(
        options, fromWide, "WideCharToMultiByte", wide.size() * sizeof(wchar_t),
        [&] { Quarn::TranscodeText(wide.c_str(), Quarn::ENCODING_UTF16LE, narrowOut.data(), narrowBytes, encoding); },
        [&] {
            WideCharToMultiByte(codePage, 0, wide.c_str(), static_cast<int>(wide.size()) + 1, narrowOut.data(),
                                narrowBytes, nullptr, nullptr);
        });
}

void RunTranscode(const QnBench::Options &options)
{
    Quarn::BuildCodePageTables();
    CompareWithWide(options, MultiByteText(JAPANESE, 932, Quarn::ENCODING_SHIFTJIS), 932, Quarn::ENCODING_SHIFTJIS,
                    "transcode 932→1200", "transcode 1200→932");
    CompareWithWide(options, MultiByteText(JAPANESE, CP_UTF8, Quarn::ENCODING_UTF8), CP_UTF8, Quarn::ENCODING_UTF8,
                    "transcode 65001→1200", "transcode 1200→65001");
    CompareWithWide(options, MultiByteText(WESTERN, 1252, Quarn::ENCODING_WINDOWS_1252), 1252,
                    Quarn::ENCODING_WINDOWS_1252, "transcode 1252→1200", nullptr);
}

QnBench::Register reg("transcode", RunTranscode);

} // namespace

// Transcoding: the engine's Shift-JIS to UTF-16 loop against the system's
// MultiByteToWideChar on the same 1 MiB of Japanese text.

#include "QnBench.h"
#include "Quarn.h"

#include <string>
#include <vector>

namespace {

// Game-like text: kanji, kana, half-width katakana, ASCII and punctuation.
constexpr wchar_t SAMPLE[] =
    L"霧山奇譚_体験版　鈴鳴工房 Presents\r\n"
    L"山の奥深く、霧に包まれた村がある。旅人はそこで古い社を見つけた。\r\n"
    L"「この先へ進むには、鍵が三つ必要だ」と老人は言った。ｺﾝﾃｨﾆｭｰ? (Y/N)\r\n"
    L"ステージ１：霧の森　ＨＰ 100／100　ＭＰ 25／40　所持金 1,280G\r\n";

// Whole repeats of the sample, then whole characters up to 1 MiB.
std::string JapaneseText()
{
    std::string sample(WideCharToMultiByte(932, 0, SAMPLE, -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(932, 0, SAMPLE, -1, sample.data(), static_cast<int>(sample.size()), nullptr, nullptr);
    sample.pop_back();
    const size_t size = 1 << 20;
    std::string text;
    while (text.size() + sample.size() <= size) text += sample;
    for (size_t i = 0; text.size() < size;) {
        const int length = Quarn::CharByteLength(sample.data() + i, Quarn::ENCODING_SHIFTJIS);
        if (text.size() + length > size) break;
        text.append(sample, i, length);
        i += length;
    }
    return text;
}

void RunTranscode932To1200(const QnBench::Options &options)
{
    const std::string text = JapaneseText();
    std::vector<wchar_t> wide(text.size() + 1);
    const int wideBytes = static_cast<int>(wide.size() * sizeof(wchar_t));
    const int repeats = options.quick ? 1 : 16;
    const int passes = options.quick ? 2 : 7;
    Quarn::BuildCodePageTables();

    const double engine = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < repeats; ++i)
            Quarn::TranscodeText(text.c_str(), Quarn::ENCODING_SHIFTJIS, wide.data(), wideBytes, Quarn::ENCODING_UTF16LE);
    });
    const double system = QnBench::BestOf(passes, [&] {
        for (int i = 0; i < repeats; ++i)
            MultiByteToWideChar(932, 0, text.c_str(), static_cast<int>(text.size()) + 1, wide.data(),
                                static_cast<int>(wide.size()));
    });
    const double megabytes = static_cast<double>(text.size()) * repeats / 1e6;
    QnBench::PrintCompared("transcode 932→1200", megabytes / engine, "MultiByteToWideChar", megabytes / system,
                           "MB/s");
}

QnBench::Register reg("transcode", RunTranscode932To1200);

} // namespace

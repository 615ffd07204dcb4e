// Formatted scan engine: TxVsscanfEx and its variadic form. Decodes the input
// and the format to 32-bit codes, so format letters, digits and white space
// are recognised by code whatever the encoding, and runs the conversion core
// over the decoded input. Owns no state; work areas are on the stack, only
// long texts take a tracked block. Called by the narrow entry points
// (QnCharScanEntry.cpp) and by programs that name an encoding.

#include "Quarn/QnCharScan.h"
#include "Base/QnCharScanEngine.h"

namespace Quarn {

int TxVsscanfEx(TextEncoding inputEncoding, int stringIsWide, TextEncoding narrowEncoding,
                TextEncoding wideEncoding, const void *input, const void *format, va_list args)
{
    ScanCodeArea inputCodes;
    ScanCodeArea formatCodes;
    if (!inputCodes.Decode(input, inputEncoding) || !formatCodes.Decode(format, inputEncoding)) return 0;
    ScanRules rules{};
    rules.inputEncoding = inputEncoding;
    rules.lowerTextEncoding = stringIsWide != 0 ? wideEncoding : narrowEncoding;
    rules.upperTextEncoding = stringIsWide != 0 ? narrowEncoding : wideEncoding;
    rules.setEncoding = inputEncoding;
    rules.tabIsSpace = true;
    StringScanSource source{inputCodes.codes()};
    ScanRun<StringScanSource> run(source, rules, args);
    return run.Run(formatCodes.codes());
}

int TxSscanfEx(TextEncoding inputEncoding, int stringIsWide, TextEncoding narrowEncoding,
               TextEncoding wideEncoding, const void *input, const void *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result =
        TxVsscanfEx(inputEncoding, stringIsWide, narrowEncoding, wideEncoding, input, format, args);
    va_end(args);
    return result;
}

} // namespace Quarn

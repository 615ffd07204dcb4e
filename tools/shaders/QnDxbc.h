// Direct3D 11 shader byte code (the DXBC container) as the shader tool
// needs it: its checksum, and the alpha test that the system compiler of
// these build machines cannot write. That compiler knows no `discard`, so
// an alpha-tested pixel shader is written with a second output, its kill
// value (non-zero: drop the pixel) in SV_Target1, and the tool turns the
// write of that output into a `discard_nz` on it and takes the output out of
// the declarations and the output signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QnTools {

// The container's checksum over everything after the checksum field.
void DxbcChecksum(const std::vector<unsigned char> &code, uint32_t checksum[4]);

// Rewrites a compiled pixel shader's SV_Target1 output into the discard;
// false (with the reason in *error) when the code is not of that form.
bool DxbcMakeDiscard(std::vector<unsigned char> &code, std::string *error);

} // namespace QnTools

// Empty shader blobs of both back ends for the build tools, which link the
// engine but never start a device: the shader tool cannot link the blobs it
// is about to make. Unpacking an empty blob fails cleanly.

namespace Quarn {

char D3D9ShaderBase2DArchiveText[] = "";
char D3D9ShaderFilterArchiveText[] = "";
char D3D9ShaderChannelMixPackText[] = "";
char D3D9ShaderStandard3DPackText[] = "";

char D3D11ShaderBasePackText[] = "";
char D3D11ShaderBlendMixPackText[] = "";
char D3D11ShaderFilterArchiveText[] = "";
char D3D11ShaderNormal3DPackText[] = "";

} // namespace Quarn

// The device objects of the Direct3D 9 back end's 2D base shaders
// (D3D9BaseShaders): the blend programme binds the base pixel shaders and
// the vertex formats the base 2D vertex shader from here; the built-in
// shaders' set-up makes them.

#include "Windows/D3D9/QnD3D9Shader.h"

namespace Quarn {

D3D9BaseShadersRecord D3D9BaseShaders = {};

} // namespace Quarn

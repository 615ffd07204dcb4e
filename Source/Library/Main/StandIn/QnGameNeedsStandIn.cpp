// Temporary versions of the engine calls the game makes that are not in the
// engine yet: each succeeds and does nothing the game could see, until its
// area replaces it.

#include "QnGraphics.h"
#include "Quarn/QnFont.h"

namespace Quarn {

// Presenting the screen: replaced by the graphics front end's flip.
int PresentScreenDirect() { return PresentScreenBase(); }

// Text drawing: replaced by the font area's plain draw functions.
int DrawDefaultFontText(int, int, const char *, uint32_t, uint32_t) { return 0; }

} // namespace Quarn

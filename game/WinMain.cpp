// The program's entry point: the whole game runs in the game library, which
// reads no command line.

#include "GameMain.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunGame();
}

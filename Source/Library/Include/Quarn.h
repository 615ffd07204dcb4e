// Public header of the Quarn engine: everything a program built on the engine
// calls, one header per area under Quarn/. The game and the benchmark include
// only this folder; the engine's state records, engine-only functions and
// platform halves live in the internal headers beside its sources.
#pragma once

#include "Quarn/QnSystem.h"
#include "Quarn/QnLibraryFlags.h"
#include "Quarn/QnRuntime.h"
#include "Quarn/QnMemory.h"
#include "Quarn/QnLog.h"
#include "Quarn/QnChar.h"
#include "Quarn/QnCharString.h"
#include "Quarn/QnCharPrint.h"
#include "Quarn/QnCharScan.h"
#include "Quarn/QnUseCLib.h"
#include "Quarn/QnMath.h"
#include "Quarn/QnHandle.h"
#include "Quarn/QnASyncLoad.h"
#include "Quarn/QnFile.h"
#include "Quarn/QnFileHandle.h"
#include "Quarn/QnArchive.h"
#include "Quarn/QnWindow.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnSound.h"
#include "Quarn/QnSoundDecode.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnMemImg.h"
#include "Quarn/QnImageRead.h"
#include "Quarn/QnInput.h"
#include "Quarn/QnFont.h"
#include "Quarn/QnMemImgShape.h"
#include "Quarn/QnSoundStream.h"

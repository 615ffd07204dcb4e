// Public header of the Quarn engine: everything a program built on the engine
// calls. The game includes only this file.
#pragma once

#include "QnChar.h"
#include "QnLog.h"
#include "QnMemory.h"
#include "QnRuntime.h"
#include "QnSystem.h"
#include "QnThread.h"
#include "QnUseCLib.h"
#include "QnWindow.h"
#include "QnMath.h"
#include "QnCharString.h"
#include "QnCharPrint.h"
#include "QnCharScan.h"
#include "QnFile.h"
#include "QnFileHandle.h"
#include "QnArchive_FileSystem.h"
#include "Quarn/QnImage.h"
#include "Quarn/QnSound.h"
#include "Quarn/QnSoundDecode.h"
#include "Quarn/QnGraphics.h"
#include "Quarn/QnImageRead.h"

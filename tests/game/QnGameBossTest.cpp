#include "GameBoss.h"

// WAV codec.
#include "sound/wav_codec.h"

// The one list of buffer operations a sound output provides. Every operation
// the buffer layer (QnSoundBuffer.cpp) leaves to the output that runs is one
// row here; the record type SoundOutputRecord, with one entry per row, is made
// from it in QnSound.h. Each output fills its own record in its own source:
// the software mix in QnSoundBuffer.cpp, DirectSound in
// Windows/Sound/QnSoundWinBuffer.cpp, XAudio2 in
// Windows/Sound/QnSoundWinXAudio2Buffer.cpp. An output that keeps a buffer's
// state in the record, as the software mix does, names the record's own
// operation (RecordSoundBuffer...) as its entry.
//
// A row: QN_SOUND_OP(name, result, (parameters))
// The layer has checked the buffer is valid before any entry is called
// (Create: that it is not yet valid).

QN_SOUND_OP(Create, int,
            (SoundBufferRecord * buffer, int bytes, const WAVEFORMATEX *format, SoundBufferRecord *source, int is3D))
QN_SOUND_OP(Init3D, int, (SoundBufferRecord * buffer, SoundBufferRecord *source, int is3D))
QN_SOUND_OP(Release, int, (SoundBufferRecord * buffer))
QN_SOUND_OP(Play, int, (SoundBufferRecord * buffer, int loop))
QN_SOUND_OP(Stop, int, (SoundBufferRecord * buffer, int switchReverbOff))
QN_SOUND_OP(GetStatus, int, (SoundBufferRecord * buffer))
QN_SOUND_OP(SetPosition, int, (SoundBufferRecord * buffer, int byteOffset))
QN_SOUND_OP(GetPosition, int, (SoundBufferRecord * buffer, int *playOffset, int *writeOffset))
QN_SOUND_OP(SetFrequency, int, (SoundBufferRecord * buffer, int hz))
QN_SOUND_OP(GetFrequency, int, (SoundBufferRecord * buffer, int *hz))
QN_SOUND_OP(ApplyVolumePan, int, (SoundBufferRecord * buffer))
QN_SOUND_OP(Lock, int,
            (SoundBufferRecord * buffer, int offset, int bytes, void **pointer1, int *size1, void **pointer2,
             int *size2))
QN_SOUND_OP(Unlock, int, (SoundBufferRecord * buffer, void *pointer1, int size1, void *pointer2, int size2))
QN_SOUND_OP(ReverbTail, int, (SoundBufferRecord * buffer))
QN_SOUND_OP(HasObject, int, (SoundBufferRecord * buffer))
QN_SOUND_OP(Mix, int, (SoundBufferRecord * buffer, int frames, int16_t *accumulator))
// The 3D result of a buffer: the emitter through X3DAudio, the engine's own
// model, or nothing in the software mix.
QN_SOUND_OP(Calc3D, int, (SoundBufferRecord * buffer))
// A native reverb record for a 3D buffer's submix (XAudio2 only).
QN_SOUND_OP(SetReverb, int, (SoundBufferRecord * buffer, const ReverbParams *params))

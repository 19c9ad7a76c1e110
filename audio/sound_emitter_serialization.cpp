// KIT-STUB (em-data): the stored form and its upgrades.
#include "audio/sound_emitter.h"

void SoundEmitter::VisitFields(SchemaPass& pass) {
    SoundComponentBase::VisitFields(pass);
}

void SoundEmitter::VisitFields(NativeReadPass& pass) {
    SoundComponentBase::VisitFields(pass);
}

void SoundEmitter::VisitFields(SwappedReadPass& pass) {
    SoundComponentBase::VisitFields(pass);
}

void SoundEmitter::VisitFields(NativeWritePass& pass) {
    SoundComponentBase::VisitFields(pass);
}

void SoundEmitter::VisitFields(TolerantReadPass& pass) {
    SoundComponentBase::VisitFields(pass);
}

void SoundEmitter::VisitFields(ReferenceRemapPass& pass) {
    SoundComponentBase::VisitFields(pass);
}

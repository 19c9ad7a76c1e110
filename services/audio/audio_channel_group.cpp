// Channel groups: a tree under the master group, made per Init (Close frees them all). A group
// sums its channels and child groups, runs its DSP chain and adds the result at its volume into its
// parent; releasing one hands its channels and children to the master group.
#include <algorithm>
#include <cstring>

#include "services/audio/audio_mixer_state.h"

namespace {

// Keeps the tree of groups that channels are mixed through, with the calls that build it, query it
// and take it apart. Most links run both ways: a group points at its parent and lists its children
// and DSP units, and each unit points back at its group. A voice only names its group and is not
// listed there, so finding a group's channels means scanning the system's voices. Code that moves
// a child or a unit has to detach it from the old owner's list before adding it to the new one, or
// it would be listed twice.
void Unlink(std::vector<AudioChannelGroup*>& list, AudioChannelGroup* group) {
    list.erase(std::remove(list.begin(), list.end(), group), list.end());
}

// Walks up the parent links until it meets the ancestor or passes the root. A group counts as
// within itself.
bool IsWithin(const AudioChannelGroup* group, const AudioChannelGroup* ancestor) {
    for (; group != nullptr; group = group->parent) {
        if (group == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

AudioResult AudioResolveGroup(AudioChannelGroup* group) {
    if (group == nullptr) {
        return kAudioErrInvalidParam;
    }
    return AudioHandleIsLive(group) ? kAudioOk : kAudioErrInvalidHandle;
}

// The group must not be the master when members are handed over, since the loop below would then
// append to the very list it is walking. When they are not handed over, voices and child groups
// keep pointers to the freed group, so the caller must be discarding them too.
void AudioGroupDestroy(AudioChannelGroup* group, bool handMembersToMaster) {
    AudioSystem& system = *group->system;
    if (handMembersToMaster) {
        // Voices that are not active are moved as well, because an idle slot may still hold a
        // pointer to this group.
        for (AudioVoice& voice : system.voices) {
            if (voice.group == group) {
                voice.group = system.master;
            }
        }
        for (AudioChannelGroup* child : group->children) {
            child->parent = system.master;
            system.master->children.push_back(child);
        }
    }
    // Units outlive the group: they are only detached, so that a later move does not reach into a
    // freed chain.
    for (AudioDsp* dsp : group->dsps) {
        dsp->group = nullptr;
    }
    if (group->parent != nullptr) {
        Unlink(group->parent->children, group);
    }
    Unlink(system.groups, group);
    AudioHandleRemove(group);
    delete group;
}

AudioResult FMOD_System_CreateChannelGroup(AudioSystem* system, const char* name, AudioChannelGroup** group) {
    AUDIO_LIBRARY_CALL("%s", name != nullptr ? name : "null");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    // Checked before anything is allocated, so a failed call leaves the tree as it was.
    if (group == nullptr) {
        return kAudioErrInvalidParam;
    }
    auto* created = new AudioChannelGroup();
    created->system = system;
    created->name = name != nullptr ? name : "";
    created->parent = system->master;
    // The group is now recorded in three places: its parent's children, the system's list and the
    // live handles. AudioGroupDestroy removes it from each.
    system->master->children.push_back(created);
    system->groups.push_back(created);
    AudioHandleAdd(created);
    *group = created;
    return kAudioOk;
}

AudioResult FMOD_System_GetMasterChannelGroup(AudioSystem* system, AudioChannelGroup** group) {
    AUDIO_LIBRARY_CALL("");
    if (AudioResult result = AudioResolveSystem(system, true)) {
        return result;
    }
    if (group == nullptr) {
        return kAudioErrInvalidParam;
    }
    *group = system->master;
    return kAudioOk;
}

AudioResult FMOD_ChannelGroup_Release(AudioChannelGroup* group) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [](AudioChannelGroup& found) {
        if (found.parent == nullptr) {
            return kAudioOk; // the master group lives as long as the mixer: Close frees it
        }
        // The reference is dangling after this call, so nothing may read the group from here on.
        AudioGroupDestroy(&found, true);
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_AddGroup(AudioChannelGroup* group, AudioChannelGroup* child) {
    AUDIO_LIBRARY_CALL("%s", AudioLogName(child));
    return AudioOnHandle(group, [&](AudioChannelGroup& parent) {
        if (AudioResult result = AudioResolveGroup(child)) {
            return result;
        }
        // The loop test asks whether the new parent already sits below the child. If A holds B,
        // adding A to B walks from B up to A and is refused; adding a group to itself fails at the
        // first step. The null parent test also protects the unlink that follows.
        if (child->system != parent.system || child->parent == nullptr || IsWithin(&parent, child)) {
            return kAudioErrInvalidParam; // another system's, the master, or a loop
        }
        // Adding a child to the parent it already has is allowed and just moves it to the end of
        // the list.
        Unlink(child->parent->children, child);
        child->parent = &parent;
        parent.children.push_back(child);
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetParentGroup(AudioChannelGroup* group, AudioChannelGroup** parent) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        // The master group has no parent, so the value for it is null.
        AudioPut(parent, found.parent);
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_SetVolume(AudioChannelGroup* group, float volume) {
    AUDIO_LIBRARY_CALL("%g", volume);
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        // Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. A NaN fails the comparison inside
        // std::min and ends up as 1.
        found.volume = std::max(0.0f, std::min(1.0f, volume));
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetVolume(AudioChannelGroup* group, float* volume) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        AudioPut(volume, found.volume);
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_SetPaused(AudioChannelGroup* group, AudioBool paused) {
    AUDIO_LIBRARY_CALL("%d", paused);
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        // Only the group's own flag changes. The paused state of its voices and child groups is
        // left alone, so clearing the flag does not lose what was set on them.
        found.paused = paused != 0;
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetPaused(AudioChannelGroup* group, AudioBool* paused) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        AudioPut(paused, found.paused);
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_SetMute(AudioChannelGroup* group, AudioBool mute) {
    AUDIO_LIBRARY_CALL("%d", mute);
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        found.muted = mute != 0;
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetName(AudioChannelGroup* group, char* name, int32_t nameLength) {
    AUDIO_LIBRARY_CALL("%d", nameLength);
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        if (name == nullptr || nameLength <= 0) {
            return kAudioErrInvalidParam;
        }
        // Leaves room for the terminator: "music" with a length of 4 is copied as "mus", and a
        // length of 1 gives an empty string. A shortened name still returns success.
        size_t count = std::min(found.name.size(), static_cast<size_t>(nameLength - 1));
        memcpy(name, found.name.data(), count);
        name[count] = '\0';
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetNumChannels(AudioChannelGroup* group, int32_t* count) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        if (count != nullptr) {
            const auto& voices = found.system->voices;
            *count = static_cast<int32_t>(
                std::count_if(voices.begin(), voices.end(), [&](const AudioVoice& voice) {
                    // The active test is needed because a slot can name this group without
                    // playing. Channels in child groups are not counted.
                    return voice.active && voice.group == &found;
                }));
        }
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetNumGroups(AudioChannelGroup* group, int32_t* count) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        // Direct children only; groups nested further down are not included.
        AudioPut(count, static_cast<int32_t>(found.children.size()));
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_AddDSP(AudioChannelGroup* group, AudioDsp* dsp,
                                     AudioDspConnection** connection) {
    AUDIO_LIBRARY_CALL("%s", AudioLogName(dsp));
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        if (AudioResult result = AudioResolveDsp(dsp)) {
            return result;
        }
        if (dsp->system != found.system) {
            return kAudioErrInvalidParam;
        }
        // A unit belongs to one chain at a time, so it leaves its old one first. Adding it again
        // to the same group moves it to the end.
        if (dsp->group != nullptr) {
            auto& chain = dsp->group->dsps;
            chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
        }
        dsp->group = &found;
        found.dsps.push_back(dsp);
        if (connection != nullptr) {
            // The chain has one link per unit; the unit stands for it.
            *connection = reinterpret_cast<AudioDspConnection*>(dsp);
        }
        return kAudioOk;
    });
}

AudioResult FMOD_ChannelGroup_GetNumDSPs(AudioChannelGroup* group, int32_t* count) {
    AUDIO_LIBRARY_CALL("");
    return AudioOnHandle(group, [&](AudioChannelGroup& found) {
        AudioPut(count, static_cast<int32_t>(found.dsps.size()));
        return kAudioOk;
    });
}

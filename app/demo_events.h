#pragma once
// DemoEvents: the demo's native script class, Lodestar.Demo.DemoEvents, whose methods are C++
// functions. The demo scene's root entity runs it through a ScriptComponent, and the demo clips'
// events name its methods, one per kind of argument an event can pass: a float, an int, a string
// and the event object (whose native word holds the ClipEvent during the call). Each method writes
// one line saying what it received and on which entity.
//
//   BindScriptRuntime(...);            // the run time is started
//   RegisterDemoEventsClass();         // before the scene loads: its script component makes an instance
//
// Main thread (the methods run inside the player's tick).

#include "core/memory/category_stl_allocator.h"

inline constexpr const char* kDemoEventsNamespace = "Lodestar.Demo";
inline constexpr const char* kDemoEventsClassName = "DemoEvents";

// The methods, by the argument they take.
inline constexpr const char* kDemoGlowMethod = "OnGlow";       // float
inline constexpr const char* kDemoChimeMethod = "OnChime";     // int
inline constexpr const char* kDemoFlickerMethod = "OnFlicker"; // string
inline constexpr const char* kDemoCueMethod = "OnCue";         // the event object

// Registers the class and its methods in the bound run time; a class already registered there is
// kept. False (reported) when the run time is not started or refuses the class or a method.
bool RegisterDemoEventsClass();

// Where the methods' lines go: standard output unless set; null restores it.
using DemoEventsOutput = void (*)(const CoreString& line);
void SetDemoEventsOutput(DemoEventsOutput output);

#pragma once
// Test teardown: destroys every registered object. Tests build lists and back references that the
// engine never leaves behind (an entity listing a component that names another entity, a component
// naming an entity that does not list it), which the destructors, following the links to leave
// them, cannot tell from sound ones: every entity's list and every component's entity are emptied
// first, so that no destructor follows a link into an object destroyed before it.
void DestroyEveryLiveObject();

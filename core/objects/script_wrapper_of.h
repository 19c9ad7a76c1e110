#pragma once
// The script-side wrapper of an engine object, made on first use: a new object of the engine's
// base-object script type, bound to the engine object (BaseObject::BindScriptWrapper), so its
// native pointer word points back at it. Later calls answer the bound wrapper. Null for a null
// object or while the run time is unbound.

class BaseObject;

void* ScriptWrapperOf(BaseObject* object);

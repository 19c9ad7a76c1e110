/*
 * Ties a manager's lifetime to the process-wide slot table and takes its name from its registered
 * class.
 */
#include "core/managers/manager_base.h"

#include "core/managers/manager_table.h"
#include "core/objects/class_registry.h"

LODESTAR_IMPLEMENT_CLASS(ManagerBase, "ManagerBase", kClassAbstract, nullptr, nullptr)

ManagerBase::~ManagerBase() {
    GetManagerTable().ForgetManager(this);
}

const char* ManagerBase::GetName() const {
    return GetClassName(this).c_str();
}

/*
 * Joins and splits paths purely as text, without asking the file system, and holds one
 * process-wide root string.
 */
#include "services/paths/path_join.h"

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A ':' in second place is enough, so "c:x" counts as absolute too.
bool StartsAbsolute(const CoreString& name) {
    return (!name.empty() && IsSeparator(name[0])) || (name.size() >= 2 && name[1] == ':');
}

CoreString& Root() {
    static CoreString root;
    return root;
}

} // namespace

CoreString PathJoin(const CoreString& base, const CoreString& name) {
    if (base.empty() || StartsAbsolute(name))
        return name;
    if (name.empty())
        return base;
    CoreString joined = base;
    // base is not empty here, so back() is valid.
    if (!IsSeparator(joined.back()))
        joined.push_back('/');
    joined.append(name);
    return joined;
}

CoreString PathExtension(const CoreString& path) {
    size_t elementStart = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsSeparator(path[i]))
            elementStart = i + 1;
    }
    const size_t dot = path.rfind('.');
    // In "a.b/c" the dot at 1 lies before the last element at 4, and in "a/.b" both are 2; neither
    // has an extension.
    if (dot == CoreString::npos || dot <= elementStart)
        return CoreString();
    return path.substr(dot + 1);
}

void SetPathServiceRoot(const CoreString& root) {
    Root() = root;
}

const CoreString& GetPathServiceRoot() {
    return Root();
}

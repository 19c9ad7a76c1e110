#pragma once
// The file name part of a path: what follows its last '/' or '\\' (all of it when it has none, ""
// when it ends in one, "" for null). Reports and allocation tags name the file, not the build tree
// it was compiled in. constexpr, so that a name taken of __FILE__ costs nothing at run time; header
// only, so that the log service below the memory system can use it.

constexpr const char* PathBaseName(const char* path) {
    if (path == nullptr)
        return "";
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

#pragma once
// The numbered lines the demo character's runs print ("   20  0.33 s  Idle 0.00  Hips (x, y, z) ..."):
// each line's number, its text and the positions it names.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct RunLine {
    int number = 0; // the step or frame
    std::string line;
    float hips[3] = {0.0f, 0.0f, 0.0f};
    float leftFoot[3] = {0.0f, 0.0f, 0.0f};
    float root[3] = {0.0f, 0.0f, 0.0f};
};

inline bool ReadRunPosition(const std::string& line, const char* name, float* out) {
    const size_t at = line.find(std::string(name) + " (");
    return at != std::string::npos && std::sscanf(line.c_str() + at + std::string(name).size(),
                                                  " (%f, %f, %f)", &out[0], &out[1], &out[2]) == 3;
}

// Every numbered line of out; each must name the hips and the left foot, and the root when withRoot.
inline std::vector<RunLine> ReadRunLines(const std::string& out, bool withRoot) {
    std::vector<RunLine> lines;
    std::istringstream text(out);
    std::string line;
    while (std::getline(text, line)) {
        RunLine run;
        float seconds = 0.0f;
        if (std::sscanf(line.c_str(), " %d %f s", &run.number, &seconds) != 2)
            continue;
        run.line = line;
        EXPECT_TRUE(ReadRunPosition(line, "Hips", run.hips)) << line;
        EXPECT_TRUE(ReadRunPosition(line, "LeftFoot", run.leftFoot)) << line;
        if (withRoot) {
            EXPECT_TRUE(ReadRunPosition(line, "root", run.root)) << line;
        }
        lines.push_back(run);
    }
    return lines;
}

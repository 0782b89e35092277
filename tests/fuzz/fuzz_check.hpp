#pragma once
// Shared by the fuzz targets: a broken rule stops the run with the line that names it.

#include <cstdio>
#include <cstdlib>

#define check(ok)                                                                \
    do {                                                                         \
        if (!(ok)) {                                                             \
            std::fprintf(stderr, "rule broken at line %d: %s\n", __LINE__, #ok); \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

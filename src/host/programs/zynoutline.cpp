// The zynoutline program: outlines scene and object files read back through the SDK.
#include "host/zynoutline.h"

#include <iostream>

int main(int argc, char** argv) {
    return zyn::RunZynOutline(argc, argv, std::cout, std::cerr);
}

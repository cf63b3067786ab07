// The zynlw program: runs a Layout plug-in module's command against the stand-in host.
#include "host/zynlw.h"

#include <iostream>

int main(int argc, char** argv) {
    return zyn::RunZynlw(argc, argv, std::cout, std::cerr);
}

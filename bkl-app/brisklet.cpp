#include "bkl_app/main.hpp"

int main(int argc, char** argv) { return bkl_app::main(argc, argv); }

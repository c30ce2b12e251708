// statmon: the status monitor program.
#include "statmon.h"

int main(int argc, char** argv) { return SM_Main(argc, argv); }

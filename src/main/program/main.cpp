/*
 * Hands the command line to RunInterface, whose result becomes the exit code.
 */
#include "main/Application.h"

int main(int argc, char **argv)
{
    return RunInterface(argc, argv);
}

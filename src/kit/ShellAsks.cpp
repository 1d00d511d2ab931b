/*
 * Builds the one shared ShellAsks on first use, then returns it.
 */
#include "kit/ShellAsks.h"

ShellAsks& ShellAsks::shared()
{
    static ShellAsks asks;
    return asks;
}

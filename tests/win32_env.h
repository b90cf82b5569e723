// The POSIX calls for the environment that the tests use, given on Windows;
// the Windows test build puts this in front of every test source.
#pragma once

int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);

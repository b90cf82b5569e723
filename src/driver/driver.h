// The run from banner to exit code.
#pragma once

namespace tvx {

// Runs the program; gives the exit code of a run that ends normally.
int RunProgram();

}  // namespace tvx

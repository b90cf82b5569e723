// The run from banner to exit code: options, configuration, the scan, the
// report and the memory report, in this order.
#pragma once

namespace tvx {

// Runs the program; gives the exit code of a run that ends normally.
int RunProgram();

}  // namespace tvx

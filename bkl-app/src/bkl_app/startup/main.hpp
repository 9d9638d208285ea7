#pragma once
// The process entry: the panic hook, the log back end, then start-up.

namespace bkl_app {

int main(int argc, char** argv);

}  // namespace bkl_app

#include "write_pipeline.hpp"

namespace bkl_core::write_pipeline {

// The shell's pipeline is compiled once here.
template struct WritePipeline<NoteWriter>;

}  // namespace bkl_core::write_pipeline

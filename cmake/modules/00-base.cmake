# The pieces every module uses, and the operating-system layer.
quill_library(base
  SOURCES base/thread.cpp base/utf8.cpp base/release.cpp
  PUBLIC_DEPS Threads::Threads fmt::fmt ICU::uc ICU::i18n)
quill_test(base SOURCES test_base.cpp DEPS quill_base)

# The rest of the analysis engine: numbered sequences, duplicates, the drive
# list and the generated stand-in tree.
quill_library(synthetic
  SOURCES synthetic.cpp
  DEPS quill_base)
quill_test(synthetic SOURCES test_synthetic.cpp DEPS quill_synthetic)

quill_library(sequences
  SOURCES sequences.cpp
  DEPS quill_base TBB::tbb)
quill_test(sequences SOURCES test_sequences.cpp DEPS quill_sequences quill_synthetic)

quill_library(dupes
  SOURCES dupes.cpp platform/linux/file_content.cpp
  DEPS quill_base TBB::tbb OpenSSL::Crypto)
quill_test(dupes SOURCES test_dupes.cpp DEPS quill_dupes)

quill_library(drives
  SOURCES drives.cpp platform/linux/drives.cpp
  DEPS quill_base)
quill_test(drives SOURCES test_drives.cpp DEPS quill_drives)

# The duplicate benchmark (bench/dupes/run.sh times it against the usual
# duplicate finders); not part of ctest.
quill_bench(dupes_make_tree SOURCES dupes/make_tree.cpp DEPS quill_synthetic)
quill_bench(dupes_find SOURCES dupes/find.cpp DEPS quill_dupes quill_scan)

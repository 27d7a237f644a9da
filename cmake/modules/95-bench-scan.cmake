# The scan benchmark's programs (bench/scan/run.sh times them against the
# usual disk-usage tools); not part of ctest.
quill_bench(scan_make_tree SOURCES scan/make_tree.cpp DEPS Threads::Threads)
quill_bench(scan_lower_bound SOURCES scan/lower_bound.cpp DEPS TBB::tbb)
quill_bench(scan_report SOURCES scan/scan_report.cpp DEPS quill_scan)

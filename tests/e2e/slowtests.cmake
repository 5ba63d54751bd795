# Read by CTest after the discovered tests: the drop of a hundred thousand
# files takes minutes under the sanitizers, longer than the suite's default.
set_tests_properties(EndToEndTest.AFolderOfAHundredThousandFilesArrivesWholeInOneDrop PROPERTIES TIMEOUT 1200)

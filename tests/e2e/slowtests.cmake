# Read by CTest after the discovered tests: the drop of a hundred thousand
# files takes minutes under the sanitizers, longer than the suite's default.
set_tests_properties(EndToEndTest.AFolderOfAHundredThousandFilesArrivesWholeInOneDrop PROPERTIES TIMEOUT 1200)
# Three compressed drops of 128 MiB, each deflated by its sender and expanded
# by the receiver on one core: a few minutes under the sanitizers and a load.
set_tests_properties(EndToEndTest.CompressedDropsFasterThanTheirReceiverExpandsThemArriveWholeInLittleMemory
                     PROPERTIES TIMEOUT 900)
# Four hundred messages stored one by one and returned in a batch, twice
# over a kill: about five minutes under the sanitizers and a load. The tests
# end within their own budget first (returnbatch_test.cpp).
set_tests_properties(ReturnBatchTest.ANodeReturningHundredsOfMessagesAtOnceAnswersPingsAndTakesMailMeanwhile
                     ReturnBatchTest.ANodeKilledInTheMiddleOfTheBatchReturnsTheRestOnceAfterItsRestart
                     PROPERTIES TIMEOUT 900)

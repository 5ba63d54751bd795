// A transport file that writes a person with a proof the tests make.
inline void recordWithoutAsking(QZdestinationList& people)
{
    people.addTCPIP("ann", "10.0.0.2", true, "", "", "s", true, TestProofs::trusted());
}

// The proof befriends the tests' maker (TestProofs), which is no use of it.
class PersonProof {
private:
    friend class TestProofs;
    PersonProof();
};

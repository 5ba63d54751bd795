#pragma once
// What the node keeps of each known person, across runs, for the rule of
// when a person's address moves: the newest date of a message taken from
// them (a replay dated before it moves nobody, also after a restart), and
// whether they have answered a ping's challenge with the network key (then
// only such an answer moves them), and whether their replies to mail have
// carried the proof of the key (then a reply without it counts for nothing),
// whether their node takes messages in blocks bound to their connection
// (then nothing goes to them in an earlier build's framing), whether their
// messages have come in such blocks (then that framing is refused under
// their name), the same two of blocks bound to their receiver too, whether
// their node takes those sealed with AES-256-GCM (a choice of pace, which
// the latest proof sets either way), and
// when, by this node's clock, it last heard of the person for good: the
// record made, the key proven again in an answer to a ping, the user's own
// act (a deletion or a rename dated before changes nothing). Only this node
// writes the table, in a file of its own beside the list of people; nothing
// of it travels to peers.
#include "foundation/filehash.h"

#include <string>

namespace velloq {

class MoveRecords : public fileHash {
public:
    // Loads the file; without one the table lives in memory for the run.
    explicit MoveRecords(FolderItemRef recordsFile);

    // The newest date taken from the person; 0 when none is.
    double newestDate(const std::string& name) const;
    // Records date when it is later than the newest, and saves.
    void noteDate(const std::string& name, double date);
    // When this node last heard of the person for good; 0 when it did not.
    double heardDate(const std::string& name) const;
    // Records date when it is later than the last, and saves.
    void noteHeard(const std::string& name, double date);
    bool answersChallenges(const std::string& name) const;
    // Marks the person as answering challenges with the key, and saves.
    void noteAnswersChallenges(const std::string& name);
    bool provesReplies(const std::string& name) const;
    // Marks the person as giving the key's proof in replies to mail, and
    // saves.
    void noteProvesReplies(const std::string& name);
    bool takesBound(const std::string& name) const;
    // Marks the person's node as taking bound blocks, and saves.
    void noteTakesBound(const std::string& name);
    bool sendsBound(const std::string& name) const;
    // Marks the person's messages as coming in bound blocks, and saves.
    void noteSendsBound(const std::string& name);
    bool takesReceiverBound(const std::string& name) const;
    // Marks the person's node as taking blocks bound to their receiver, and
    // saves.
    void noteTakesReceiverBound(const std::string& name);
    bool sendsReceiverBound(const std::string& name) const;
    // Marks the person's messages as coming in blocks bound to their
    // receiver, and saves.
    void noteSendsReceiverBound(const std::string& name);
    bool takesGcm(const std::string& name) const;
    // Marks whether the person's node takes blocks bound to their receiver
    // sealed with AES-256-GCM, and saves when that changed the record.
    void noteTakesGcm(const std::string& name, bool takes);
    // Forgets the person and saves: the name may come back as someone else.
    // It is the one road by which what a person's build showed goes: the
    // user's deletion (and a deletion the key proves, which the person's
    // colleagues' users make); nothing else lowers a mark of a bound (the
    // choice of AES-256-GCM is none).
    void forget(const std::string& name);

private:
    struct Record {
        double date = 0;
        double heard = 0;
        bool answers = false;
        bool takesBound = false;
        bool sendsBound = false;
        bool takesReceiverBound = false;
        bool sendsReceiverBound = false;
        bool takesGcm = false;
        bool replies = false;
    };
    Record read(const std::string& name) const;
    void write(const std::string& name, const Record& record);
    // Sets the date to when it is later, and saves when that changed it.
    void later(const std::string& name, double Record::*date, double when);
    // Sets the record's flag to value, and saves when that changed it.
    void mark(const std::string& name, bool Record::*flag, bool value);
};

} // namespace velloq

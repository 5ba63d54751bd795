// The time bounds of a receiving connection.
class timebounds;

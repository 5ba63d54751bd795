// What the reply reader asks of its connection.
class replyface;

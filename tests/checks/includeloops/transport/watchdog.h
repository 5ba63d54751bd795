// The watchdog of a sending connection.
class watchdog;

PRAGMA journal_mode=WAL;
create table rawUsage(time integer, username text, domain text, title text, folder text, pid integer, sid integer, start real, "end" real, length real, live integer, clientAddress text, sessionId text, bufferingCount integer, framesSkipped integer, lostPackets integer, receivedPackets integer, recoveredPackets integer, receptionQuality integer);
create index rawUsage_user_video on rawUsage(username, domain, pid, sid);
create index rawUsage_pid_folder on rawUsage(pid, folder, time);
create table video(videoId integer primary key, pid integer, sid integer, title text, folder text, duration real, islive integer, id integer generated always as (videoId) virtual);
create index video_pid_sid on video(pid, sid);
create table user(userId integer primary key, name text, domain text, fullname text, id integer generated always as (userId) virtual);
create index user_name_domain on user(name, domain);
create table aggregateUsage(time integer, videoId integer, userId integer, start real, "end" real, accumTime real, lastTime integer default (cast((julianday('now','localtime') - 2440587.5) * 86400000 as integer)));
create index aggregateUsage_video_user on aggregateUsage(videoId, userId);
create index aggregateUsage_user on aggregateUsage(userId);
create table numbers(num integer primary key);
insert into numbers(num) select value from (with recursive n(value) as (select 0 union all select value+1 from n where value < 86399) select value from n)

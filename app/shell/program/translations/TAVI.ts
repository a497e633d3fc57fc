<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ulexGame</name>
    <message><source>TrayIcon Title</source><translation>TAVI</translation></message>
    <message><source>TAVI down to tray.</source><translation>TAVI keeps running in the notification area.</translation></message>
    <message><source>Checking Update....</source><translation>Checking for updates...</translation></message>
    <message><source>AutoStart</source><translation>Start with the desktop</translation></message>
    <message><source>Open</source><translation>Open</translation></message>
    <message><source>Update</source><translation>Check for updates</translation></message>
    <message><source>Connection Guide</source><translation>Connection guide</translation></message>
    <message><source>Wizard</source><translation>Connection wizard</translation></message>
    <message><source>About</source><translation>About</translation></message>
    <message><source>Exit</source><translation>Exit</translation></message>
    <message><source>over_1_hours</source><translation>You have played for one hour.</translation></message>
    <message><source>over_2_hours</source><translation>You have played for two hours.</translation></message>
    <message><source>over_3_hours</source><translation>You have played for three hours. Please take a break.</translation></message>
    <message><source>over_4_hours</source><translation>You have played for four hours. Please take a break.</translation></message>
    <message><source>over_5_hours</source><translation>You have played for five hours. Please stop playing for today.</translation></message>
    <message><source>TAVI Server connect fail,Please wait.</source><translation>The TAVI server cannot be reached. Please wait.</translation></message>
    <message><source>You did not connect to any device, please connect a device first</source><translation>No device is connected. Please connect a device first.</translation></message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AccountSetting</name>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Please enter your account name</source>
        <translation>Please enter your user name.</translation>
    </message>
    <message>
        <source>Invalid Password (require 4 or more letters).</source>
        <translation>The password must have at least 4 characters.</translation>
    </message>
    <message>
        <source>Login Succeed</source>
        <translation>Logged in.</translation>
    </message>
    <message>
        <source>Unable to get infos, Please check your network status</source>
        <translation>The server does not answer. Please check your network connection.</translation>
    </message>
    <message>
        <source>Username is invalid.</source>
        <translation>This user name is not valid.</translation>
    </message>
    <message>
        <source>Password is invalid.</source>
        <translation>The password is wrong.</translation>
    </message>
    <message>
        <source>Timeout.</source>
        <translation>The server did not answer in time.</translation>
    </message>
    <message>
        <source>Unknown Error.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>UserName used to be your email address.</source>
        <translation>Your user name is usually your e-mail address.</translation>
    </message>
    <message>
        <source>Password required 4 letters or more</source>
        <translation>A password has at least 4 characters.</translation>
    </message>
</context>
<context>
    <name>AppMask</name>
    <message>
        <source>Moving Files...</source>
        <translation>Moving files...</translation>
    </message>
</context>
<context>
    <name>BrowserNotice</name>
    <message>
        <source>No web browser could be started to open the page:</source>
        <translation>No web browser could be started to open the page:</translation>
    </message>
    <message>
        <source>Open it in a web browser yourself.</source>
        <translation>Open it in a web browser yourself.</translation>
    </message>
</context>
<context>
    <name>ConnPage</name>
    <message>
        <source>connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>PIN code can not empty or wrong format, it&apos;s 4 digits number.</source>
        <translation>The PIN must be 4 digits.</translation>
    </message>
    <message>
        <source>PIN code only accept numeric</source>
        <translation>The PIN can only contain digits.</translation>
    </message>
    <message>
        <source>Manual connect device</source>
        <translation>Manual connect device</translation>
    </message>
    <message>
        <source>Maybe there is something wrong with your network quality,plaease check our troubleshooting.</source>
        <translation>TAVI could not connect to the phone. Check that the TAVI app is open on the phone, that the address is right and that the phone and this PC are on the same network. A firewall on this PC must let in UDP ports 54322, 54323 and 48375 and let out TCP to the phone&apos;s port 54321.</translation>
    </message>
    <message>
        <source>PIN is wrong, pleash check again!</source>
        <translation>The PIN is wrong. Check the PIN that the TAVI app shows on the phone and try again.</translation>
    </message>
</context>
<context>
    <name>DevicesPage</name>
    <message>
        <source>connect by manual</source>
        <translation>Connect by address</translation>
    </message>
    <message>
        <source>Device list title</source>
        <translation>Choose your phone</translation>
    </message>
    <message>
        <source>Please select your apple device you wish to use!</source>
        <translation>Click your phone in the list, then press Next.&lt;br&gt;&lt;br&gt;Your phone is not listed? Check that the TAVI app is open on it and that the phone and this PC are on the same network. Or press Manual connection and type the address that the app shows.</translation>
    </message>
    <message>
        <source>Device list</source>
        <translation>Phones found</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>Download Path:</source>
        <translation>Download folder:</translation>
    </message>
    <message>
        <source>There are %1 Games	Total Downloaded Size is %2 MB</source>
        <translation>Games: %1	Downloaded: %2 MB</translation>
    </message>
    <message>
        <source>Change Saved Path</source>
        <translation>Choose the download folder</translation>
    </message>
    <message>
        <source>All Data in Folder &quot;%1&quot; will be delete.</source>
        <translation>Everything in the folder &quot;%1&quot; will be deleted.</translation>
    </message>
    <message>
        <source>Cannot Get Folder Size of &quot;%1&quot;</source>
        <translation>The size of the folder &quot;%1&quot; cannot be read.</translation>
    </message>
    <message>
        <source>Cannot Get Free Disk Size</source>
        <translation>The free disk space cannot be read.</translation>
    </message>
    <message>
        <source>Free Space is too small!</source>
        <translation>There is not enough free disk space.</translation>
    </message>
</context>
<context>
    <name>FinishPage</name>
    <message>
        <source>TAVI connection completed!</source>
        <translation>Connection complete</translation>
    </message>
    <message>
        <source>[%iPhoneName%] connect with TAVI successfully! Please enter finish to start TAVI. You may select &lt;font color=#ff3366&gt;GAME SETTING&lt;/font&gt; tab to change connection setting!</source>
        <translation>[%iPhoneName%] is connected to TAVI. Press OK to start playing. You can change the connection later on the &lt;font color=#ff3366&gt;Setting&lt;/font&gt; tab.</translation>
    </message>
    <message>
        <source>Congratulation</source>
        <translation>Connected!</translation>
    </message>
</context>
<context>
    <name>GameDetail</name>
    <message>
        <source>(Not Installed)</source>
        <translation>(not installed)</translation>
    </message>
</context>
<context>
    <name>GameItemSet</name>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
</context>
<context>
    <name>GameListItem</name>
    <message>
        <source>Installing...</source>
        <translation>Installing...</translation>
    </message>
</context>
<context>
    <name>GameListView</name>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
</context>
<context>
    <name>IPAddressPage</name>
    <message>
        <source>Please enter your ip address:</source>
        <translation>Phone&apos;s IP address:</translation>
    </message>
    <message>
        <source>Page Ip address desc:</source>
        <translation>Type the IP address that the TAVI app shows on the phone, for example 192.168.1.20, then press Next. The phone and this PC must be on the same network.&lt;br&gt;&lt;br&gt;No connection? A firewall on this PC must let in UDP ports 54322, 54323 and 48375 and let out TCP to the phone&apos;s port 54321.</translation>
    </message>
    <message>
        <source>iPhone device is be removed</source>
        <translation>The phone is no longer found. Please choose it again from the list.</translation>
    </message>
    <message>
        <source>Your device ip address is:</source>
        <translation>Phone&apos;s IP address:</translation>
    </message>
    <message>
        <source>Page Ip address do not manual setup desc:</source>
        <translation>This is the address of the phone you chose. Press Next and type the PIN that the TAVI app shows on the phone.</translation>
    </message>
</context>
<context>
    <name>InfoPage</name>
    <message>
        <source>TAVI must be connect with both iPhone or iPod touch &amp; PC to get work!It will not be able to run until the setups on both ends are complete!</source>
        <translation>TAVI has two parts: the TAVI app on your phone and this program on your PC. Both must be set up and running before they can connect. Press Next.</translation>
    </message>
    <message>
        <source>Info Page Title</source>
        <translation>Phone and PC</translation>
    </message>
</context>
<context>
    <name>Info_1Page</name>
    <message>
        <source>Info page 1 description.</source>
        <translation>Welcome! This wizard connects your phone to TAVI, so that you can play games with it.&lt;br&gt;&lt;br&gt;You need the TAVI app on your phone, and the phone and this PC on the same Wi-Fi network.&lt;br&gt;&lt;br&gt;Press Next to begin.</translation>
    </message>
</context>
<context>
    <name>Info_2Page</name>
    <message>
        <source>Android Info page 2 description.</source>
        <translation>&lt;b&gt;Install the TAVI app&lt;/b&gt;&lt;br&gt;&lt;br&gt;On your Android phone, install the TAVI app from Google Play, then open it. The next pages connect it to this PC.&lt;br&gt;&lt;br&gt;&lt;a href=&quot;#http://SelectHandheldDevice&quot;&gt;&lt;font color=&quot;#ff3366&quot;&gt;The app is open: go on &amp;gt;&lt;/font&gt;&lt;/a&gt;</translation>
    </message>
    <message>
        <source>Info page 2 description.</source>
        <translation>&lt;b&gt;Install the TAVI app&lt;/b&gt;&lt;br&gt;&lt;br&gt;On your iPhone or iPod touch, install the TAVI app from the App Store, then open it. The next pages connect it to this PC.&lt;br&gt;&lt;br&gt;&lt;a href=&quot;#http://SelectHandheldDevice&quot;&gt;&lt;font color=&quot;#ff3366&quot;&gt;The app is open: go on &amp;gt;&lt;/font&gt;&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>ItemWidget</name>
    <message>
        <source>%1	%2 MB</source>
        <translation>%1	%2 MB</translation>
    </message>
    <message>
        <source>Are you sure you want to delete &quot;%1&quot;.</source>
        <translation>Do you want to delete &quot;%1&quot;?</translation>
    </message>
</context>
<context>
    <name>LoginPanel</name>
    <message>
        <source>Forgot Password?</source>
        <translation>Forgot your password?</translation>
    </message>
    <message>
        <source>Auto Login.</source>
        <translation>Log in automatically</translation>
    </message>
</context>
<context>
    <name>PinCodeDlg</name>
    <message>
        <source>Pin code cannot contain &quot;+&quot; or &quot;-&quot;</source>
        <translation>The PIN cannot contain &quot;+&quot; or &quot;-&quot;.</translation>
    </message>
    <message>
        <source>Please enter pin code</source>
        <translation>Please enter the PIN.</translation>
    </message>
    <message>
        <source>Pin code only accept 4 digits (0~9)</source>
        <translation>The PIN has 4 digits (0 to 9).</translation>
    </message>
</context>
<context>
    <name>PinCodePage</name>
    <message>
        <source>Please enter you pincode!</source>
        <translation>Type the phone&apos;s PIN:</translation>
    </message>
    <message>
        <source>pic1</source>
        <translation>Figure 1</translation>
    </message>
    <message>
        <source>pic2</source>
        <translation>Figure 2</translation>
    </message>
    <message>
        <source>Android pic1</source>
        <translation>Figure 1</translation>
    </message>
    <message>
        <source>Android pic2</source>
        <translation>Figure 2</translation>
    </message>
    <message>
        <source>Android Please enter you pincode!</source>
        <translation>Type the phone&apos;s PIN:</translation>
    </message>
    <message>
        <source>Android If you forgot your pincode numbers you can fine your numbers on (figureㄧ) or youmay reset your pincode onyour apple device (figure二</source>
        <translation>Type the 4-digit PIN that the TAVI app shows on your Android phone (figure 1), then press Next. Forgot it? You can set a new PIN in the app on the phone (figure 2).</translation>
    </message>
    <message>
        <source>If you forgot your pincode numbers you can fine your numbers on (figureㄧ) or youmay reset your pincode onyour apple device (figure二</source>
        <translation>Type the 4-digit PIN that the TAVI app shows on your iPhone or iPod touch (figure 1), then press Next. Forgot it? You can set a new PIN in the app on the phone (figure 2).</translation>
    </message>
    <message>
        <source>iPhone device is be removed</source>
        <translation>The phone is no longer found. Please choose it again from the list.</translation>
    </message>
    <message>
        <source>The net id of Android TAVI IP that you offered is not the same  with the local host may 							 cause connect failed with TAVI-PC.Local host ip:%1 manual setup ip:%2</source>
        <translation>The Android phone&apos;s address %2 is not in the same network as this PC (%1), so the connection may fail. Put the phone on the same Wi-Fi network as this PC, or check the address.</translation>
    </message>
    <message>
        <source>The net id of TAVI IP that you offered is not the same  with the local host may 							 cause connect failed with TAVI-PC.Local host ip:%1 manual setup ip:%2</source>
        <translation>The phone&apos;s address %2 is not in the same network as this PC (%1), so the connection may fail. Put the phone on the same Wi-Fi network as this PC, or check the address.</translation>
    </message>
    <message>
        <source>Pin code cannot contain &quot;+&quot; or &quot;-&quot;</source>
        <translation>The PIN cannot contain &quot;+&quot; or &quot;-&quot;.</translation>
    </message>
    <message>
        <source>PIN code only accept numeric</source>
        <translation>The PIN can only contain digits.</translation>
    </message>
</context>
<context>
    <name>SelectDevicePage</name>
    <message>
        <source>Please Select your device</source>
        <translation>Choose your device</translation>
    </message>
    <message>
        <source>iPhone</source>
        <translation>iPhone</translation>
    </message>
    <message>
        <source>Android</source>
        <translation>Android</translation>
    </message>
    <message>
        <source>Joystick</source>
        <translation>Joystick</translation>
    </message>
    <message>
        <source>Will going to support:HTC, LG, Nokia.</source>
        <translation>iPhone: an iPhone or iPod touch. Android: an Android phone. Joystick: the TAVI Joystick on a USB port.</translation>
    </message>
    <message>
        <source>Please Select your device for %1P Player.</source>
        <translation>Choose the device for player %1</translation>
    </message>
</context>
<context>
    <name>TAVIIntro</name>
    <message>
        <source>How to use: </source>
        <translation>How to play: </translation>
    </message>
    <message>
        <source>Change Path</source>
        <translation>Change path</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>How To Play</source>
        <translation>How to play</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Quit Game</source>
        <translation>Quit game</translation>
    </message>
    <message>
        <source>(Connected)</source>
        <translation>(Connected)</translation>
    </message>
    <message>
        <source>Not Support</source>
        <translation>Not supported</translation>
    </message>
    <message>
        <source>Game path error.</source>
        <translation>The chosen file does not exist.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
</context>
<context>
    <name>TAVIMsgBox</name>
    <message>
        <source>Don&apos;t show again</source>
        <translation>Don&apos;t show again</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>My devices</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TAVIMsgBox02</name>
    <message>
        <source>TAVI Joystick has connectd, Please following the steps to do!</source>
        <translation>The TAVI Joystick is connected. Follow these steps to play:</translation>
    </message>
    <message>
        <source>Don&apos;t show next time!</source>
        <translation>Don&apos;t show this again</translation>
    </message>
</context>
<context>
    <name>TabHome</name>
    <message>
        <source>Logging...</source>
        <translation>Logging in...</translation>
    </message>
    <message>
        <source>Login Succeed.</source>
        <translation>Logged in.</translation>
    </message>
    <message>
        <source>Can not connect to server.</source>
        <translation>The server cannot be reached.</translation>
    </message>
    <message>
        <source>Not registered.</source>
        <translation>This user name is not registered.</translation>
    </message>
    <message>
        <source>Password error.</source>
        <translation>The password is wrong.</translation>
    </message>
    <message>
        <source>Timeout.</source>
        <translation>The server did not answer in time.</translation>
    </message>
    <message>
        <source>Server error.</source>
        <translation>The server reported an error.</translation>
    </message>
    <message>
        <source>Logout.</source>
        <translation>Logged out.</translation>
    </message>
    <message>
        <source>Please login first!</source>
        <translation>Please log in first.</translation>
    </message>
    <message>
        <source>iPhone is not connected, please check connection.</source>
        <translation>No phone is connected. Connect your phone on the Setting tab.</translation>
    </message>
    <message>
        <source>This game doesn&apos;t support Joystick.</source>
        <translation>This game cannot be played with the TAVI Joystick.</translation>
    </message>
    <message>
        <source>This game doesn&apos;t support iPhone/iPhone Touch.</source>
        <translation>This game cannot be played with a phone.</translation>
    </message>
    <message>
        <source>Game path is wrong, please specific the right EXE path of [%GameName%]</source>
        <translation>The program of [%GameName%] was not found. Please choose the game&apos;s program file.</translation>
    </message>
    <message>
        <source>TabHomeOpenGame</source>
        <translation>Choose the game&apos;s program</translation>
    </message>
    <message>
        <source>Game path error.</source>
        <translation>The chosen file does not exist.</translation>
    </message>
    <message>
        <source>Please use iPhone&apos;s  &quot;slide to switch&quot; to Game View</source>
        <translation>On the phone, slide to switch to the game view.</translation>
    </message>
    <message>
        <source>DSF load failed.</source>
        <translation>The virtual joystick could not be started.</translation>
    </message>
    <message>
        <source>You are tring load modules for 64 bits on 32 bits os.</source>
        <translation>This game&apos;s module is built for 64-bit systems and cannot be loaded here.</translation>
    </message>
    <message>
        <source>Cannot Load Game Module</source>
        <translation>The game module cannot be loaded.</translation>
    </message>
    <message>
        <source>Not Enough Free Disk Space for Downloading [%GameName%].</source>
        <translation>There is not enough free disk space to download [%GameName%].</translation>
    </message>
    <message>
        <source>Installing...</source>
        <translation>Installing...</translation>
    </message>
    <message>
        <source>The package of [%GameName%] does not hold its program.</source>
        <translation>The package of [%GameName%] does not hold its program.</translation>
    </message>
    <message>
        <source>The package of [%GameName%] is damaged and was not installed.</source>
        <translation>The package of [%GameName%] is damaged and was not installed.</translation>
    </message>
    <message>
        <source>[%GameName%] was not deleted: the list of your games cannot be saved.</source>
        <translation>[%GameName%] was not deleted: the list of your games cannot be saved.</translation>
    </message>
    <message>
        <source>[%GameName%] was not deleted: its folder cannot be removed.</source>
        <translation>[%GameName%] was not deleted: its folder cannot be removed.</translation>
    </message>
    <message>
        <source>Not Enough Free Disk Space for Installing [%GameName%].</source>
        <translation>There is not enough free disk space to install [%GameName%].</translation>
    </message>
    <message>
        <source>The games folder cannot be written for downloading [%GameName%].</source>
        <translation>[%GameName%] cannot be downloaded: the games folder cannot be written.</translation>
    </message>
    <message>
        <source>Not enough free disk space to move the games to [%Path%]. The games stay where they are; new games will be saved in the new folder.</source>
        <translation>Not enough free disk space to move the games to [%Path%]. The games stay where they are; new games will be saved in the new folder.</translation>
    </message>
    <message>
        <source>Move Game to New Path failed.</source>
        <translation>The games could not be moved to the new folder.</translation>
    </message>
    <message>
        <source>The games were moved to [%Path%], but these old folders could not be deleted and are still there:</source>
        <translation>The games were moved to [%Path%], but these old folders could not be deleted and are still there:</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>My Game</source>
        <translation>My Games</translation>
    </message>
    <message>
        <source>Cannot Load Game Module 2P</source>
        <translation>Player 2&apos;s game module cannot be loaded.</translation>
    </message>
    <message>
        <source>Please use iPhone&apos;s &quot;slide to switch&quot; to Game View</source>
        <translation>On the phone, slide to switch to the game view.</translation>
    </message>
    <message>
        <source>NewGames Title Bar</source>
        <translation>New games</translation>
    </message>
    <message>
        <source>TopGames Title Bar</source>
        <translation>Top games</translation>
    </message>
    <message>
        <source>A2Z Title Bar</source>
        <translation>A to Z</translation>
    </message>
    <message>
        <source>NewAdd Title Bar</source>
        <translation>Recently added</translation>
    </message>
    <message>
        <source>Tool Title Bar</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>TaviGames Title Bar</source>
        <translation>TAVI games</translation>
    </message>
    <message>
        <source>WebGames Title Bar</source>
        <translation>Web games</translation>
    </message>
    <message>
        <source>SupportGames Title Bar</source>
        <translation>Supported games</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Category Title Bar</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>Updating Game List....</source>
        <translation>Updating the game list...</translation>
    </message>
    <message>
        <source>Game List has updated from server.</source>
        <translation>The game list is up to date.</translation>
    </message>
    <message>
        <source>&quot;[%GameName%]&quot; updated.</source>
        <translation>&quot;[%GameName%]&quot; was updated.</translation>
    </message>
    <message>
        <source>Internet is required to run this program.</source>
        <translation>TAVI needs an Internet connection to show its games.</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Disconnect with [%iPhone Name%]....</source>
        <translation>Disconnected from [%iPhone Name%].</translation>
    </message>
    <message>
        <source>Disconnecting....</source>
        <translation>Disconnecting...</translation>
    </message>
    <message>
        <source>Manual connect device</source>
        <translation>Manual connect device</translation>
    </message>
    <message>
        <source>Connecting to [%iPhone Name%]....</source>
        <translation>Connecting to [%iPhone Name%]...</translation>
    </message>
    <message>
        <source>Recovering....</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Please check firewall setting.</source>
        <translation>The phone is connected, but its motion data does not reach this PC. A firewall on this PC must let in UDP ports 54322 and 54323 from the phone.</translation>
    </message>
    <message>
        <source>Your have to upgrade this Application to work with this iPhone.</source>
        <translation>Please update TAVI on this PC to use this phone.</translation>
    </message>
    <message>
        <source>Your have to upgrade [%iPhoneName%]&apos;s TAVI.</source>
        <translation>Please update the TAVI app on [%iPhoneName%].</translation>
    </message>
    <message>
        <source>iPhone [%iPhoneName%] Connecting Success!</source>
        <translation>[%iPhoneName%] is connected.</translation>
    </message>
    <message>
        <source>Unable to Connect with iPhone.</source>
        <translation>TAVI could not connect to the phone.</translation>
    </message>
    <message>
        <source>Check Finished.</source>
        <translation>Update check finished.</translation>
    </message>
    <message>
        <source>Your software is the lastest version.</source>
        <translation>TAVI is up to date.</translation>
    </message>
    <message>
        <source>An update package is available,do you want to download it?&lt;br&gt;New Version:%1&lt;br&gt;Cur Version:%2</source>
        <translation>An update of TAVI is available. Press OK to download and install it.&lt;br&gt;New version: %1&lt;br&gt;Current version: %2</translation>
    </message>
    <message>
        <source>The list of your games could not be saved to [%Path%]. It is saved again with the next change.</source>
        <translation>The list of your games could not be saved to [%Path%]. It is saved again with the next change.</translation>
    </message>
</context>
<context>
    <name>TabHomeMenu</name>
    <message>
        <source>Tavi games title</source>
        <translation>TAVI games</translation>
    </message>
    <message>
        <source>Tavi games title ToolTip</source>
        <translation>Games made for TAVI: download one and play it with your phone.</translation>
    </message>
    <message>
        <source>Web games title</source>
        <translation>Web games</translation>
    </message>
    <message>
        <source>Web games title ToolTip</source>
        <translation>Games that run in a web page: nothing to install.</translation>
    </message>
    <message>
        <source>Support games title</source>
        <translation>Supported games</translation>
    </message>
    <message>
        <source>Support games title ToolTip</source>
        <translation>PC games of other makers that you can play with your phone.</translation>
    </message>
    <message>
        <source>New games title</source>
        <translation>New games</translation>
    </message>
    <message>
        <source>New games title ToolTip</source>
        <translation>The newest games.</translation>
    </message>
    <message>
        <source>New add title</source>
        <translation>Recently added</translation>
    </message>
    <message>
        <source>NewAdd title ToolTip</source>
        <translation>The games you added last.</translation>
    </message>
    <message>
        <source>Tool title</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Tool title ToolTip</source>
        <translation>Tools that work with TAVI.</translation>
    </message>
    <message>
        <source>Top games title</source>
        <translation>Top games</translation>
    </message>
    <message>
        <source>TopGame title ToolTip</source>
        <translation>The best-rated games.</translation>
    </message>
    <message>
        <source>Category title</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>Gategory title ToolTip</source>
        <translation>Games by category.</translation>
    </message>
    <message>
        <source>A2Z title</source>
        <translation>A to Z</translation>
    </message>
    <message>
        <source>A2Z title ToolTip</source>
        <translation>Every game, from A to Z.</translation>
    </message>
    <message>
        <source>My favory game title</source>
        <translation>Most played</translation>
    </message>
</context>
<context>
    <name>Tip2Page</name>
    <message>
        <source>Step 1 description.</source>
        <translation>On your iPhone or iPod touch, open Settings, then Wi-Fi, and join the same Wi-Fi network as this PC.&lt;br&gt;&lt;br&gt;No Wi-Fi network? Turn on the phone&apos;s Personal Hotspot and connect this PC to it.&lt;br&gt;&lt;br&gt;Then press Next.</translation>
    </message>
    <message>
        <source>Step 1.</source>
        <translation>Step 1: the network</translation>
    </message>
    <message>
        <source>Step 1 Android description.</source>
        <translation>On your Android phone, open Settings, then Wi-Fi, and join the same Wi-Fi network as this PC.&lt;br&gt;&lt;br&gt;No Wi-Fi network? Turn on the phone&apos;s hotspot and connect this PC to it.&lt;br&gt;&lt;br&gt;Then press Next.</translation>
    </message>
    <message>
        <source>Step 1.Android</source>
        <translation>Step 1: the network</translation>
    </message>
</context>
<context>
    <name>Tip2_2Page</name>
    <message>
        <source>Step 2 description.</source>
        <translation>Open the TAVI app on your iPhone or iPod touch. It waits for the PC and shows the phone&apos;s IP address and PIN.&lt;br&gt;&lt;br&gt;Keep the app open and press Next: TAVI lists the phones it finds.</translation>
    </message>
    <message>
        <source>Step 2.</source>
        <translation>Step 2: the app</translation>
    </message>
    <message>
        <source>Step 2 Android description.</source>
        <translation>Open the TAVI app on your Android phone. It waits for the PC and shows the phone&apos;s IP address and PIN.&lt;br&gt;&lt;br&gt;Keep the app open and press Next: TAVI lists the phones it finds.</translation>
    </message>
    <message>
        <source>Step 2 Android.</source>
        <translation>Step 2: the app</translation>
    </message>
</context>
<context>
    <name>WelcomeMsgBox</name>
    <message>
        <source>Show Me Welcome Next Time</source>
        <translation>Show this welcome page at the next start</translation>
    </message>
    <message>
        <source>TAVI Welcome</source>
        <translation>Welcome to TAVI</translation>
    </message>
    <message>
        <source>TAVI ADS</source>
        <translation>TAVI news</translation>
    </message>
</context>
<context>
    <name>WizardDlg</name>
    <message>
        <source>Pairbook Wizard</source>
        <translation>TAVI connection wizard</translation>
    </message>
    <message>
        <source>Connection Wizzard</source>
        <translation>Connection wizard</translation>
    </message>
</context>
<context>
    <name>Zeb_Intro01_Page</name>
    <message>
        <source>Please follow the steps to connect TAVI Joystick</source>
        <translation>Plug the TAVI Joystick into a USB port of this PC, as the picture shows, then press Next.</translation>
    </message>
    <message>
        <source>Joystic 01 Title</source>
        <translation>Plug in the TAVI Joystick</translation>
    </message>
</context>
<context>
    <name>Zeb_Intro02_Page</name>
    <message>
        <source>Joystic 02 Title</source>
        <translation>Turn on the TAVI Joystick</translation>
    </message>
    <message>
        <source>Press to turn on TAVI Joystick!</source>
        <translation>Press the button of the TAVI Joystick to turn it on. Next is enabled as soon as TAVI finds it.</translation>
    </message>
    <message>
        <source>Joystick is opened.</source>
        <translation>The TAVI Joystick is on and connected. Press Next.</translation>
    </message>
</context>
<context>
    <name>iPhoneHelp</name>
    <message>
        <source>iHelpMsg_Wizard</source>
        <translation>Connection guide: set up your phone and connect it to TAVI, step by step.</translation>
    </message>
    <message>
        <source>iHelpMsg_QA</source>
        <translation>Trouble shooting: answers to common problems, such as a phone that is not found.</translation>
    </message>
    <message>
        <source>iHelpMsg_Welcome</source>
        <translation>Show the welcome page again.</translation>
    </message>
    <message>
        <source>iHelpMsg_RemotoDev</source>
        <translation>Connection wizard: choose your device and connect it, from the list of phones found or by the phone&apos;s address.</translation>
    </message>
    <message>
        <source>iHelpMsg_Menual</source>
        <translation>Open the game manuals.</translation>
    </message>
    <message>
        <source>taviGameHelp</source>
        <translation>TAVI games are made for TAVI. Download one, connect your phone and play with its motion and touch.</translation>
    </message>
    <message>
        <source>webGameHelp</source>
        <translation>Web games run in a web page: open one, connect your phone and play. Nothing to install.</translation>
    </message>
    <message>
        <source>supportGameHelp</source>
        <translation>Supported games are PC games of other makers. Install the game yourself; TAVI turns your phone&apos;s moves into the game&apos;s keys.</translation>
    </message>
    <message>
        <source>newGameHelp</source>
        <translation>New games are the newest games in the catalogue: look here for something new to play.</translation>
    </message>
</context>
<context>
    <name>iPhoneProxy</name>
    <message>
        <source>Two Player are connected.</source>
        <translation>Two players are already connected. Disconnect one on the Setting tab to connect another device.</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>It is recovering connection with %iPhoneName%</source>
        <translation>TAVI is reconnecting to %iPhoneName%...</translation>
    </message>
</context>
<context>
    <name>iPhoneSetting</name>
    <message>
        <source>iPhone hotspot tooltip</source>
        <translation>No Wi-Fi network? How to connect this PC to the iPhone&apos;s Personal Hotspot.</translation>
    </message>
    <message>
        <source>android hotspot tooltip</source>
        <translation>No Wi-Fi network? How to connect this PC to the Android phone&apos;s hotspot.</translation>
    </message>
    <message>
        <source>Connect Wizard tooltip</source>
        <translation>Connection guide: set up your phone and connect it, step by step.</translation>
    </message>
    <message>
        <source>Select remoto device tooltip</source>
        <translation>Connection wizard: choose your device and connect it.</translation>
    </message>
    <message>
        <source>1P device is connected by %1.</source>
        <translation>Player 1 is already connected with %1.</translation>
    </message>
    <message>
        <source>2P device is connected by %1.</source>
        <translation>Player 2 is already connected with %1.</translation>
    </message>
</context>
<context>
    <name>tavi::account::LoginDialogBase</name>
    <message>
        <source>User Name Cannot be empty.</source>
        <translation>Please enter your user name.</translation>
    </message>
    <message>
        <source>Logging....</source>
        <translation>Logging in...</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>The server did not answer in time.</translation>
    </message>
    <message>
        <source>Unable to load page in server...</source>
        <translation>The server does not answer.</translation>
    </message>
    <message>
        <source>Username is invalid.</source>
        <translation>This user name is not valid.</translation>
    </message>
    <message>
        <source>Password is invalid.</source>
        <translation>The password is wrong.</translation>
    </message>
    <message>
        <source>Unknown Error.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>Cannot Load Page.....</source>
        <translation>The page cannot be loaded.</translation>
    </message>
    <message>
        <source>User name and password cannot contain a line break.</source>
        <translation>The user name and the password cannot contain a line break.</translation>
    </message>
</context>
<context>
    <name>ulexGame</name>
    <message>
        <source>TrayIcon Title</source>
        <translation>TAVI</translation>
    </message>
    <message>
        <source>TAVI down to tray.</source>
        <translation>TAVI keeps running in the notification area.</translation>
    </message>
    <message>
        <source>Checking Update....</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>AutoStart</source>
        <translation>Start with the desktop</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Connection Guide</source>
        <translation>Connection guide</translation>
    </message>
    <message>
        <source>Wizard</source>
        <translation>Connection wizard</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>over_1_hours</source>
        <translation>You have played for one hour.</translation>
    </message>
    <message>
        <source>over_2_hours</source>
        <translation>You have played for two hours.</translation>
    </message>
    <message>
        <source>over_3_hours</source>
        <translation>You have played for three hours. Please take a break.</translation>
    </message>
    <message>
        <source>over_4_hours</source>
        <translation>You have played for four hours. Please take a break.</translation>
    </message>
    <message>
        <source>over_5_hours</source>
        <translation>You have played for five hours. Please stop playing for today.</translation>
    </message>
    <message>
        <source>TAVI Server connect fail,Please wait.</source>
        <translation>The TAVI server cannot be reached. Please wait.</translation>
    </message>
    <message>
        <source>You did not connect to any device, please connect a device first</source>
        <translation>No device is connected. Please connect a device first.</translation>
    </message>
    <message>
        <source>Checking for new games.</source>
        <translation>Checking for new games...</translation>
    </message>
    <message>
        <source>already login in other pc</source>
        <translation>You were logged out because your account logged in on another PC.</translation>
    </message>
</context>
</TS>

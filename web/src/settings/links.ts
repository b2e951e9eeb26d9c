// The maker's pages the settings window opens; each lies on the native open_url allow-list.
export const PRODUCT_PAGE = "https://vumo.com/scorvel";
export const ONLINE_HELP_PAGE = "https://vumo.com/scorvel/help";
export const SUPPORT_PAGE = "https://vumo.com/support";
export const CONTACT_EMAIL = "support@vumo.com";
export const APP_VERSION = "1.2.11";

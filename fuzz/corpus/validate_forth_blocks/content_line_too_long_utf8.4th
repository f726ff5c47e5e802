Block 3000
€€€€€€€€€€€€€€€€€€€€€€€
ctlcccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc
